/*
 * Turns a file dialog's filter string into entries by splitting it at '|' into pairs and each
 * pair's second half at ';'.
 */
#include "launcher/platform/FileDialogFilter.h"

#include "launcher/core/Errors.h"

namespace launcher::platform {
namespace {

// Empty parts are kept, so n separators give n + 1 parts. The parts are views into text and must
// not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::vector<FileDialogFilter> FileDialogFilter::Parse(std::string_view filter) {
    std::vector<FileDialogFilter> filters;
    if (filter.empty()) return filters;
    const auto parts = Split(filter, '|');
    // "Text|*.txt" gives two parts and passes; a trailing '|' makes a third, empty part and is
    // refused.
    if (parts.size() % 2 != 0)
        throw core::ArgumentError("filter", "Filter string you provided is not valid.");
    for (size_t i = 0; i < parts.size(); i += 2) {
        FileDialogFilter entry{std::string(parts[i]), {}};
        for (std::string_view pattern : Split(parts[i + 1], ';'))
            if (!pattern.empty()) entry.Patterns.emplace_back(pattern);
        // Empty patterns were dropped above, so "*.a;;*.b" yields two, while ";" alone yields none
        // and is refused.
        if (entry.Patterns.empty())
            throw core::ArgumentError("filter", "Filter string you provided is not valid.");
        filters.push_back(std::move(entry));
    }
    return filters;
}

}  // namespace launcher::platform
