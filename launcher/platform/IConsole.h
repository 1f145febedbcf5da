#pragma once
// The text console of the process.
namespace launcher::platform {

class IConsole {
public:
    virtual ~IConsole() = default;
    // Gives the process a console for its output (the parent's, else a new one).
    virtual void AttachOrCreate() = 0;
    // Detaches the process from its console.
    virtual void Release() = 0;
};

}  // namespace launcher::platform
