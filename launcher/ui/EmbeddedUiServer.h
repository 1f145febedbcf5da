#pragma once
// Serves the carried web UI from memory under the custom scheme: "launcher://app/index.html".
// The engine does not let an application answer https requests itself, so the carried page's
// origin is "launcher://app" instead of an https virtual host.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/application/configuration/OfflineMode.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/platform/IBrowserControl.h"
#include "launcher/ui/IResourceStore.h"

namespace launcher::ui {

class EmbeddedUiServer {
public:
    // Its lines are the main window's.
    static constexpr std::string_view LogCategory = "MainForm";
    static constexpr std::string_view Scheme = "launcher";
    static constexpr std::string_view VirtualHostName = "app";

    // "launcher://app/index.html"
    static std::string IndexAddress();
    // "launcher://app", the trusted origin of the carried page.
    static std::string Origin();

    // versionText: the launcher's version ("0.0.0" when it has none).
    EmbeddedUiServer(std::shared_ptr<const IResourceStore> resources, infrastructure::logging::Logger logger,
                     application::configuration::OfflineMode offlineMode, std::string versionText);

    // Answers one request of the scheme; nullopt leaves it unanswered (it fails in the browser).
    // environmentExists: whether the browser environment is there to take a response. Never
    // throws.
    std::optional<platform::WebResourceResponse> HandleWebResourceRequested(const platform::WebResourceRequest& request,
                                                                            bool environmentExists) const noexcept;

    // The content type for a request path, by the extension of its last segment.
    static std::string GetContentType(std::string_view path);
    // "<script>window.__OFFLINE_MODE__ = N; window.__LAUNCHER_VERSION__ = 'V';</script>"
    static std::string PageScript(application::configuration::OfflineMode offlineMode, std::string_view versionText);
    // Puts script before every "</head>" (exact letter case).
    static std::string InsertPageScript(std::string_view html, std::string_view script);
    // A carried HTML document as UTF-8: UTF-8 unless a byte-order mark names UTF-16 or UTF-32;
    // a UTF-8 mark is dropped, invalid sequences become U+FFFD.
    static std::string DecodeText(std::string_view bytes);

private:
    std::optional<platform::WebResourceResponse> Answer(const platform::WebResourceRequest& request,
                                                        bool environmentExists) const;

    std::shared_ptr<const IResourceStore> _resources;
    infrastructure::logging::Logger _logger;
    std::string _pageScript;
};

}  // namespace launcher::ui
