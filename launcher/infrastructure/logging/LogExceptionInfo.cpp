/*
 * Flattens an exception and those nested in it into a list, outermost first. Each nested one is
 * reached by rethrowing and catching it, then handled by the same recursive step. The pointer
 * overload rethrows once to get a reference and joins that path.
 */
#include "launcher/infrastructure/logging/LogExceptionInfo.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace launcher::infrastructure::logging {
namespace {

std::string Demangle(const char* name) {
    int status = 0;
    // The demangler returns a malloc'd buffer, hence std::free as the deleter; on failure the raw
    // name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     std::free);
    std::string text = status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
    // std::throw_with_nested wraps the thrown type; show the type the caller threw.
    constexpr std::string_view wrapper = "std::_Nested_exception<";
    // "std::_Nested_exception<launcher::core::IoError>" becomes "launcher::core::IoError"; the
    // extra 1 drops the closing bracket.
    if (text.size() > wrapper.size() && text.compare(0, wrapper.size(), wrapper) == 0 && text.back() == '>')
        text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
    return text;
}

void CaptureInto(const std::exception& exception, std::vector<LogExceptionInfo>& chain) {
    // typeid on a reference to a polymorphic type gives the thrown type, not std::exception.
    chain.push_back({Demangle(typeid(exception).name()), exception.what()});
    if (chain.size() >= 32) return;  // a nesting this deep is a loop in the making
    try {
        // Returns quietly when the exception carries no nested one, which ends the walk.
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
    // Rethrowing a null pointer is undefined; an empty list means no failure.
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
