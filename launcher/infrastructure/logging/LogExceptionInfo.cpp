#include "launcher/infrastructure/logging/LogExceptionInfo.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace launcher::infrastructure::logging {
namespace {

std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

void CaptureInto(const std::exception& exception, std::vector<LogExceptionInfo>& chain) {
    chain.push_back({Demangle(typeid(exception).name()), exception.what()});
    if (chain.size() >= 32) return;  // a nesting this deep is a loop in the making
    try {
        std::rethrow_if_nested(exception);
    } catch (const std::exception& inner) {
        CaptureInto(inner, chain);
    } catch (...) {
        chain.push_back({"unknown", ""});
    }
}

}  // namespace

std::vector<LogExceptionInfo> LogExceptionInfo::Capture(const std::exception& exception) {
    std::vector<LogExceptionInfo> chain;
    CaptureInto(exception, chain);
    return chain;
}

std::vector<LogExceptionInfo> LogExceptionInfo::Capture(const std::exception_ptr& exception) {
    if (!exception) return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return Capture(e);
    } catch (...) {
        return {{"unknown", ""}};
    }
}

}  // namespace launcher::infrastructure::logging
