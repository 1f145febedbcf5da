/*
 * Answers the browser's requests for the carried page from memory. HandleWebResourceRequested
 * passes each request to Answer, which checks scheme and host, turns the path into a resource name
 * and opens it in the store. An ".html" document is decoded to UTF-8 and gets the page script,
 * built once in the constructor, before it is sent; other files go out as views of the stored
 * bytes. An empty result leaves the request unanswered, which is not the same as the 404 and 500
 * responses.
 */
#include "launcher/ui/EmbeddedUiServer.h"

#include <array>
#include <new>
#include <utility>

#include "launcher/core/Errors.h"
#include "launcher/core/Utf8.h"

namespace launcher::ui {
namespace {

using application::configuration::OfflineMode;
using platform::WebResourceResponse;

struct TypeEntry {
    std::string_view Extension;
    std::string_view ContentType;
};

// Extensions stand here in lower case with their dot, since GetContentType lowers the path's
// extension and compares for equality.
constexpr std::array<TypeEntry, 16> kContentTypes = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "application/javascript"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".eot", "application/vnd.ms-fontobject"},
}};

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && AsciiLower(text.substr(text.size() - suffix.size())) == suffix;
}

// The address's path as sent (escapes kept), without query and fragment, leading "/" removed;
// nullopt when the address is not of the carried page's host.
std::optional<std::string> RequestPath(std::string_view uri) {
    const std::string prefix = std::string(EmbeddedUiServer::Scheme) + "://";
    if (AsciiLower(uri.substr(0, prefix.size())) != prefix) return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    const size_t authorityEnd = rest.find_first_of("/?#");
    if (AsciiLower(rest.substr(0, authorityEnd)) != EmbeddedUiServer::VirtualHostName) return std::nullopt;
    if (authorityEnd == std::string_view::npos) return std::string();
    rest.remove_prefix(authorityEnd);
    rest = rest.substr(0, rest.find_first_of("?#"));
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return std::string(rest);
}

WebResourceResponse Failure500() {
    WebResourceResponse response;
    response.StatusCode = 500;
    response.ReasonPhrase = "Internal Server Error";
    response.Headers = {{"Content-Type", "text/plain"}};
    return response;
}

}  // namespace

std::string EmbeddedUiServer::IndexAddress() { return Origin() + "/index.html"; }

std::string EmbeddedUiServer::Origin() { return std::string(Scheme) + "://" + std::string(VirtualHostName); }

EmbeddedUiServer::EmbeddedUiServer(std::shared_ptr<const IResourceStore> resources,
                                   infrastructure::logging::Logger logger, OfflineMode offlineMode,
                                   std::string versionText)
    : _resources(std::move(resources)),
      _logger(std::move(logger)),
      _pageScript(PageScript(offlineMode, versionText)) {}

std::string EmbeddedUiServer::GetContentType(std::string_view path) {
    // Cutting to the last segment first keeps a dot in a folder name from counting: "v1.2/readme"
    // has no extension and falls to the default type.
    const std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const size_t dot = segment.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string extension = AsciiLower(segment.substr(dot));
        for (const auto& entry : kContentTypes)
            if (entry.Extension == extension) return std::string(entry.ContentType);
    }
    return "application/octet-stream";
}

std::string EmbeddedUiServer::PageScript(OfflineMode offlineMode, std::string_view versionText) {
    const char* mode = offlineMode == OfflineMode::AlwaysEnabled ? "2" : "1";
    return std::string("<script>window.__OFFLINE_MODE__ = ") + mode + "; window.__LAUNCHER_VERSION__ = '" +
           std::string(versionText) + "';</script>";
}

std::string EmbeddedUiServer::InsertPageScript(std::string_view html, std::string_view script) {
    static constexpr std::string_view kHeadEnd = "</head>";
    std::string out;
    out.reserve(html.size() + script.size());
    size_t start = 0;
    // The search resumes in html after the tag just copied, so the inserted script is never
    // scanned and the loop ends. Without a match the whole text is copied unchanged below.
    while (true) {
        const size_t at = html.find(kHeadEnd, start);
        if (at == std::string_view::npos) break;
        out.append(html.substr(start, at - start));
        out.append(script);
        out.append(kHeadEnd);
        start = at + kHeadEnd.size();
    }
    out.append(html.substr(start));
    return out;
}

std::string EmbeddedUiServer::DecodeText(std::string_view bytes) {
    auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    if (startsWith("\xEF\xBB\xBF"sv)) return core::Utf8::Sanitize(bytes.substr(3));
    // Must come before the UTF-16 tests: the UTF-32 little-endian mark FF FE 00 00 begins with the
    // UTF-16 mark FF FE. The sv suffix keeps the zero bytes inside the literals.
    if (startsWith("\xFF\xFE\x00\x00"sv) || startsWith("\x00\x00\xFE\xFF"sv)) {
        const bool little = bytes[0] == '\xFF';
        std::u32string units;
        for (size_t i = 4; i + 4 <= bytes.size(); i += 4) {
            // The step through unsigned char stops bytes from 0x80 up from being sign-extended.
            // Little-endian 41 00 00 00 gives U+0041.
            const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])); };
            units.push_back(little ? (b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24)
                                   : (b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24));
        }
        std::string text = core::Utf8::FromUtf32(units);
        // One to three bytes left after the last full unit become a single U+FFFD; the mark takes
        // four bytes, so the total size has the same remainder.
        if (bytes.size() % 4 != 0) text += "\xEF\xBF\xBD";
        return text;
    }
    if (startsWith("\xFF\xFE"sv)) return core::Utf8::FromUtf16Le(bytes.substr(2));
    if (startsWith("\xFE\xFF"sv)) return core::Utf8::FromUtf16Be(bytes.substr(2));
    return core::Utf8::Sanitize(bytes);
}

std::optional<WebResourceResponse> EmbeddedUiServer::HandleWebResourceRequested(
    const platform::WebResourceRequest& request, bool environmentExists) const noexcept {
    // An exception leaving a noexcept function would end the process, so both catches turn a
    // failure into an unanswered request.
    try {
        return Answer(request, environmentExists);
    } catch (const std::exception& ex) {
        _logger.Error(ex, "FATAL ERROR in WebResourceRequested handler (UI thread)");
    } catch (...) {
        _logger.Error("FATAL ERROR in WebResourceRequested handler (UI thread)");
    }
    return std::nullopt;
}

std::optional<WebResourceResponse> EmbeddedUiServer::Answer(const platform::WebResourceRequest& request,
                                                            bool environmentExists) const {
    // Outside the carried page's host: as if no handler were attached.
    const auto path = RequestPath(request.Uri);
    if (!path) return std::nullopt;
    // Path "js/app.js" becomes "wwwroot\js\app.js". Percent escapes are not decoded, so
    // "a%20b.png" does not find a file named "a b.png".
    std::string resourceName = "wwwroot\\" + *path;
    for (char& c : resourceName)
        if (c == '/') c = '\\';

    const auto resource = _resources->Open(resourceName);
    if (!resource) {
        // Even a 404 needs an environment to carry it; without one the request is left unanswered.
        if (!environmentExists) {
            _logger.Error("Environment not initialized");
            return std::nullopt;
        }
        WebResourceResponse notFound;
        notFound.StatusCode = 404;
        notFound.ReasonPhrase = "Not Found";
        return notFound;
    }

    try {
        const std::string type = GetContentType(*path);
        if (!environmentExists) {
            _logger.Error("Environment not initialized");
            return std::nullopt;
        }
        WebResourceResponse found;
        found.StatusCode = 200;
        found.ReasonPhrase = "OK";
        found.Headers = {{"Content-Type", type}};
        if (!EndsWithIgnoringCase(*path, ".html")) {
            found.Body = resource->Data;
            found.BodyOwner = resource->Owner;
            return found;
        }
        // Each request gets its own string. Body is set before document is moved, since the move
        // empties document; the string itself stays where it is, so the view remains valid through
        // BodyOwner.
        auto document = std::make_shared<const std::string>(InsertPageScript(DecodeText(resource->Data), _pageScript));
        found.Body = *document;
        found.BodyOwner = std::move(document);
        return found;
    } catch (const core::IoError& ex) {
        _logger.Error(ex, "IOException while reading/processing resource: {ResourceName}", resourceName);
        return Failure500();
    } catch (const std::bad_alloc& ex) {
        _logger.Error(ex, "Out of memory while processing resource: {ResourceName}", resourceName);
        return Failure500();
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Error creating response for: {ResourceName}", resourceName);
        // Rethrown to HandleWebResourceRequested, so this failure ends as no answer, whereas the
        // two above end as a 500.
        throw;
    }
}

}  // namespace launcher::ui
