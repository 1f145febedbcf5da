#pragma once
// The failure kinds raised inside the host. At service borders they become outcome values;
// none of them crosses the C interface of the native library or a C callback.
#include <stdexcept>
#include <string>

namespace launcher::core {

class LauncherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bad argument; ParamName() names the parameter.
class ArgumentError : public LauncherError {
public:
    ArgumentError(std::string paramName, const std::string& message)
        : LauncherError(message), _paramName(std::move(paramName)) {}
    const std::string& ParamName() const noexcept { return _paramName; }

private:
    std::string _paramName;
};

// A required argument was null or empty where that is not allowed.
class ArgumentNullError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

class ArgumentOutOfRangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

class FileNotFoundError : public LauncherError {
public:
    FileNotFoundError(const std::string& message, std::string fileName = {})
        : LauncherError(message), _fileName(std::move(fileName)) {}
    const std::string& FileName() const noexcept { return _fileName; }

private:
    std::string _fileName;
};

class InvalidOperationError : public LauncherError {
public:
    using LauncherError::LauncherError;
};

class NotSupportedError : public LauncherError {
public:
    using LauncherError::LauncherError;
};

// Use of a disposed object; ObjectName() names its class.
class ObjectDisposedError : public InvalidOperationError {
public:
    explicit ObjectDisposedError(std::string objectName)
        : InvalidOperationError("Cannot access a disposed object. Object name: '" + objectName + "'."),
          _objectName(std::move(objectName)) {}
    const std::string& ObjectName() const noexcept { return _objectName; }

private:
    std::string _objectName;
};

class OperationCanceled : public LauncherError {
public:
    OperationCanceled() : LauncherError("The operation was canceled.") {}
    explicit OperationCanceled(const std::string& message) : LauncherError(message) {}
};

// A failed file-system or system call; Errno() is the errno value (0 when none applies).
class IoError : public LauncherError {
public:
    IoError(const std::string& message, int errnoValue = 0)
        : LauncherError(message), _errno(errnoValue) {}
    int Errno() const noexcept { return _errno; }

private:
    int _errno;
};

// Data that does not have the expected form (a file format, a message).
class FormatError : public LauncherError {
public:
    using LauncherError::LauncherError;
};

// Access to a file or object was refused.
class UnauthorizedAccessError : public IoError {
public:
    using IoError::IoError;
};

}  // namespace launcher::core
