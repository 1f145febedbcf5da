/*
 * Embeds a WebKitGTK web view and turns its signals into the launcher's browser events. The
 * constructor builds the context, the script bridge and the view in that order, then connects the
 * signals to callbacks that share one State. Page messages go from the page shim through a relay
 * in an isolated script world to OnScriptMessage; host messages return through kDeliver, which
 * checks the page's origin. A custom scheme is answered by the host's resource handler. Signals
 * carry a raw State pointer until the destructor disconnects them, while scheme requests and
 * script or snapshot results hold weak ones.
 */
#include "launcher/platform/gtk/WebKitBrowserControl.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <system_error>
#include <utility>

#include "launcher/core/Errors.h"

namespace launcher::platform::gtk {
namespace {

// The handler registration, the relay and kDeliver must name the same world: message handlers
// registered for one world are not visible in another.
constexpr const char* kBridgeWorld = "launcher-bridge";
// Also written out inside kRelay and used as the detail of the signal the constructor connects, so
// these have to change together.
constexpr const char* kHostHandler = "launcherHost";

// Main world, top frame, before the page's scripts: the message API pages are written against.
// Strings travel as "s" + text, other values as "j" + their JSON, both as an event detail that
// is a plain string (strings cross between script worlds unchanged).
constexpr const char* kPageShim = R"JS((() => {
  if (window.chrome && window.chrome.webview) return;
  const listeners = new EventTarget();
  const webview = {
    postMessage(message) {
      let text;
      if (typeof message === 'string') {
        text = 's' + message;
      } else {
        const json = JSON.stringify(message);
        if (json === undefined) throw new TypeError('The message cannot be sent as JSON');
        text = 'j' + json;
      }
      document.dispatchEvent(new CustomEvent('launcher:to-host', { detail: text }));
    },
    addEventListener: (type, listener, options) => listeners.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => listeners.removeEventListener(type, listener, options),
  };
  document.addEventListener('launcher:to-page', (event) => {
    if (typeof event.detail !== 'string') return;
    let data;
    try { data = JSON.parse(event.detail); } catch (_) { return; }
    listeners.dispatchEvent(new MessageEvent('message', { data }));
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: Object.freeze(webview), enumerable: true });
})();)JS";

// Isolated world, top frame: forwards page messages with the document's own address. The page
// cannot change what `location` means here.
constexpr const char* kRelay = R"JS((() => {
  const handler = window.webkit.messageHandlers.launcherHost;
  document.addEventListener('launcher:to-host', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string' || detail.length === 0) return;
    handler.postMessage({ source: location.href, kind: detail.charAt(0), text: detail.slice(1) });
  });
})();)JS";

// Isolated world: hands a host message to the shim when the top document is still the one the
// host meant (origin in the form WebOrigin computes).
constexpr const char* kDeliver = R"JS(
  if (window.top !== window) return false;
  if ((location.protocol + '//' + location.host).toLowerCase() !== origin) return false;
  document.dispatchEvent(new CustomEvent('launcher:to-page', { detail: json }));
  return true;
)JS";

// Error codes have meaning only within their domain, so the domain is compared first. The TLS flag
// goes before everything, because the error that follows a certificate failure need not be in the
// TLS domain. A refused connection, for example, is G_IO_ERROR with CONNECTION_REFUSED and gives
// CannotConnect; whatever is not listed gives Unknown.
WebErrorStatus MapLoadError(const GError* error, bool tlsFailed) {
    if (tlsFailed || error->domain == G_TLS_ERROR) return WebErrorStatus::CertificateIsInvalid;
    // A cancelled load and one interrupted by a policy decision count as aborted, not as network
    // faults.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
        return WebErrorStatus::ConnectionAborted;
    if (error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return WebErrorStatus::ConnectionAborted;
    if (error->domain == G_RESOLVER_ERROR) return WebErrorStatus::HostNameNotResolved;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED: return WebErrorStatus::CannotConnect;
        case G_IO_ERROR_TIMED_OUT: return WebErrorStatus::Timeout;
        case G_IO_ERROR_HOST_NOT_FOUND: return WebErrorStatus::HostNameNotResolved;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE: return WebErrorStatus::ServerUnreachable;
        case G_IO_ERROR_CONNECTION_CLOSED: return WebErrorStatus::ConnectionReset;
        case G_IO_ERROR_CANCELLED: return WebErrorStatus::OperationCanceled;
        default: break;
        }
    }
    return WebErrorStatus::Unknown;
}

// Clears ok when the property is missing or not a string and never sets it, so a caller can read
// several properties and test ok once at the end. For {kind: 5} the property "kind" gives an empty
// text and ok false.
std::string JsString(JSCValue* object, const char* name, bool& ok) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value && jsc_value_is_string(value)) {
        gchar* chars = jsc_value_to_string(value);
        text = chars ? chars : "";
        g_free(chars);
    } else {
        ok = false;
    }
    if (value) g_object_unref(value);
    return text;
}

// Steps of f after the one that throws are skipped, so cleanup and fallback answers belong outside
// it, as in OnSchemeRequest.
template <class F>
void Guarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
        // No failure may unwind into GLib's C frames.
    }
}

}  // namespace

// Shared, so that a callback can keep it alive when the host's handler destroys the control in the
// middle of the call.
struct WebKitBrowserControl::State : std::enable_shared_from_this<State> {
    WebKitWebContext* Context = nullptr;
    WebKitUserContentManager* Content = nullptr;
    WebKitWebView* View = nullptr;
    bool DevTools = false;
    bool ExternalDrop = true;
    // Set by OnLoadFailed and read when the load finishes; WebKit reports the failure first and
    // the end of the load after it.
    bool LoadFailed = false;
    bool TlsFailed = false;
    // The address that failed: the view's own address is then still the page shown before.
    std::string FailedUri;
    WebErrorStatus FailStatus = WebErrorStatus::Unknown;
    WebResourceHandler ResourceHandler;
    std::function<void(const WebMessageReceivedEventArgs&)> MessageHandler;
    std::function<void(const std::string&)> StartingHandler;
    std::function<void(const std::string&)> SourceHandler;
    std::function<void(const NavigationCompletedEventArgs&)> CompletedHandler;
    std::function<void(WebProcessTermination)> TerminatedHandler;

    // Pointers can still be null here: when the constructor throws half-way, State is destroyed
    // with what had been created until then.
    ~State() {
        if (View) g_object_unref(View);
        if (Content) g_object_unref(Content);
        if (Context) g_object_unref(Context);
    }

    // WebKit gives null before a first address is set; that becomes an empty string.
    std::string Uri() const {
        const gchar* uri = webkit_web_view_get_uri(View);
        return uri ? uri : "";
    }
};

namespace {

using State = WebKitBrowserControl::State;

// Answers a request for the custom scheme. The request must be finished on each path, or the page
// would wait for it: when the control is gone, no handler is set, or the handler throws or gives
// no response, it ends with an error.
void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    const auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
    std::optional<WebResourceResponse> response;
    Guarded([&] {
        if (!state || !state->ResourceHandler) return;
        // A copy, so that the handler may replace or clear itself while it runs. The signal
        // callbacks below do the same.
        const WebResourceHandler handler = state->ResourceHandler;
        const gchar* method = webkit_uri_scheme_request_get_http_method(request);
        response = handler({webkit_uri_scheme_request_get_uri(request), method ? method : "GET"});
    });
    if (!response) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The request was not answered");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is not copied: the GBytes points into it. The owner moves to the heap and is
    // deleted when the last user of the bytes lets go, which can be long after this function
    // returns. BodyOwner must therefore keep the memory behind Body valid.
    auto* owner = new std::shared_ptr<const void>(std::move(response->BodyOwner));
    GBytes* bytes = g_bytes_new_with_free_func(
        response->Body.data(), response->Body.size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); }, owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->Body.size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response->StatusCode),
                                          response->ReasonPhrase.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response->Headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The response has a content type of its own besides the headers, so it is set in both
        // places. Header names ignore case, so "content-type" matches as well; of several, the
        // last one counts.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    // Takes over the headers, which is why they are not released below.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Receives the relay's {source, kind, text} object. A page that posts "hi" gives kind "s", text
// "hi" and IsString true; one that posts {a: 1} gives kind "j", text {"a":1} and IsString false.
// An empty string still arrives, as kind "s" with an empty text.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<State*>(data);
    const auto keep = self->shared_from_this();
    Guarded([&] {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_object(value) || !self->MessageHandler) return;
        bool ok = true;
        WebMessageReceivedEventArgs args;
        args.Source = JsString(value, "source", ok);
        const std::string kind = JsString(value, "kind", ok);
        args.Text = JsString(value, "text", ok);
        // A message with a missing part or another kind is dropped without a reply.
        if (!ok || (kind != "s" && kind != "j")) return;
        args.IsString = kind == "s";
        const auto handler = self->MessageHandler;
        handler(args);
    });
}

// Turns a load into two host events, starting and completed; the stages between them are not
// reported. Failures come in through OnLoadFailed and are only recorded there, so that a failed
// load also completes exactly here.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<State*>(data);
    const auto keep = self->shared_from_this();
    Guarded([&] {
        if (event == WEBKIT_LOAD_STARTED) {
            self->LoadFailed = false;
            self->TlsFailed = false;
            self->FailedUri.clear();
            self->FailStatus = WebErrorStatus::Unknown;
            if (const auto handler = self->StartingHandler) handler(self->Uri());
            return;
        }
        if (event != WEBKIT_LOAD_FINISHED) return;
        NavigationCompletedEventArgs args;
        args.Uri = self->Uri();
        // Without a resource or a response, as when no server was reached, the status code keeps
        // its default.
        if (WebKitWebResource* resource = webkit_web_view_get_main_resource(self->View))
            if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
                args.HttpStatusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
        if (self->LoadFailed) {
            if (!self->FailedUri.empty()) args.Uri = self->FailedUri;
            args.IsSuccess = false;
            args.Status = self->FailStatus;
        } else {
            // An error page from the server is a finished load without success: 200 succeeds,
            // while 404 gives IsSuccess false with the status Unknown, and the HTTP code tells the
            // reason.
            args.IsSuccess = args.HttpStatusCode < 400;
            args.Status = WebErrorStatus::Unknown;
        }
        // Cleared before the handler runs, since the handler may start another navigation whose
        // own failure must not be wiped afterwards.
        self->LoadFailed = false;
        self->TlsFailed = false;
        self->FailedUri.clear();
        if (const auto handler = self->CompletedHandler) handler(args);
    });
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->LoadFailed = true;
    self->FailStatus = MapLoadError(error, self->TlsFailed);
    // Copying the address can throw. LoadFailed is already set by then, so the failure is still
    // reported, with the view's address instead.
    Guarded([&] { self->FailedUri = failingUri ? failingUri : ""; });
    // Handled: no engine error page, whose own load would look like another navigation.
    return TRUE;
}

// Records the certificate failure for MapLoadError, which then answers CertificateIsInvalid
// whatever error comes with "load-failed".
gboolean OnLoadFailedWithTls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    static_cast<State*>(data)->TlsFailed = true;
    // Not handled: the load fails (never accepted) and "load-failed" follows.
    return FALSE;
}

// Reports the new address whenever the view's uri property changes, independently of the starting
// and completed events.
void OnUriChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<State*>(data);
    const auto keep = self->shared_from_this();
    Guarded([&] {
        if (const auto handler = self->SourceHandler) handler(self->Uri());
    });
}

void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<State*>(data);
    const auto keep = self->shared_from_this();
    Guarded([&] {
        // Reasons other than the two tested below count as a crash.
        WebProcessTermination mapped = WebProcessTermination::Crashed;
        if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) mapped = WebProcessTermination::ExceededMemoryLimit;
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) mapped = WebProcessTermination::TerminatedByApi;
        if (const auto handler = self->TerminatedHandler) handler(mapped);
    });
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // New windows are refused: nobody would handle their messages. Links for the desktop's
    // browser go through the page's "open-external-link" request.
    return nullptr;
}

// TRUE means the decision was made here; FALSE leaves it to WebKit's default. Refused are new
// windows and navigations to local files.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && g_ascii_strncasecmp(uri, "file:", 5) == 0) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// TRUE suppresses WebKit's menu, so the menu appears only while the developer tools are enabled.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    return static_cast<State*>(data)->DevTools ? FALSE : TRUE;
}

// Shortcuts exist only with the developer tools enabled; otherwise each key goes on to the page.
// TRUE keeps a handled key from the page.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (!self->DevTools) return FALSE;
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    if (event->keyval == GDK_KEY_F12 || (ctrl && (event->state & GDK_SHIFT_MASK) && event->keyval == GDK_KEY_I)) {
        webkit_web_inspector_show(webkit_web_view_get_inspector(self->View));
        return TRUE;
    }
    // Both letter cases are tested, since Shift or Caps Lock changes the key value from r to R.
    if (event->keyval == GDK_KEY_F5 || (ctrl && (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R))) {
        webkit_web_view_reload(self->View);
        return TRUE;
    }
    return FALSE;
}

// GTK knows the source widget only for drags begun in this process; null means that the drag came
// from another application.
bool IsExternalDrag(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (static_cast<State*>(data)->ExternalDrop || !IsExternalDrag(context)) return FALSE;
    // An action of 0 tells the source that nothing can be dropped here, and TRUE keeps WebKit's
    // own drag handling from seeing it.
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean OnDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (static_cast<State*>(data)->ExternalDrop || !IsExternalDrag(context)) return FALSE;
    // Ends the drag as unsuccessful and without deleting the source's data, so the other
    // application is not left waiting.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// Carries one asynchronous call through WebKit's untyped data pointer. It is allocated by
// EvaluateScript, which fills Done, or by SaveSnapshot, which fills SnapshotDone and Path; the
// completion callback takes it into a unique_ptr and so frees it once.
struct AsyncCall {
    std::weak_ptr<State> Owner;
    std::function<void(std::optional<std::string>)> Done;
    std::function<void(PlatformOutcome)> SnapshotDone;
    std::string Path;
};

}  // namespace

// Throws when the data folder, the engine or the message handler cannot be set up. The context,
// the content manager and its scripts have to exist before the view, which receives the first two
// at its creation.
WebKitBrowserControl::WebKitBrowserControl(const BrowserOptions& options) : _state(std::make_shared<State>()) {
    std::error_code ec;
    // An empty folder means a session kept in memory, with no cookie file. With "/data/web" the
    // cache goes to "/data/web/cache" and the cookies to "/data/web/cookies.sqlite". A folder that
    // exists already is no error.
    if (!options.UserDataFolder.empty()) {
        std::filesystem::create_directories(options.UserDataFolder, ec);
        if (ec)
            throw core::InvalidOperationError("Cannot create the browser data folder: " + ec.message());
    }
    const std::string dataDir = options.UserDataFolder.string();
    const std::string cacheDir = (options.UserDataFolder / "cache").string();
    WebKitWebsiteDataManager* data =
        options.UserDataFolder.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory",
                                              cacheDir.c_str(), nullptr);
    // Makes a bad certificate fail the load, which is what raises the signal that
    // OnLoadFailedWithTls handles.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    _state->Context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!_state->Context) throw core::InvalidOperationError("The browser engine could not be started");
    if (!options.UserDataFolder.empty()) {
        const std::string cookies = (options.UserDataFolder / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(_state->Context),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    if (!options.CustomScheme.empty()) {
        // The context can still hold a request when the control is gone, so it gets a weak pointer
        // of its own, deleted when WebKit drops the registration.
        webkit_web_context_register_uri_scheme(_state->Context, options.CustomScheme.c_str(), OnSchemeRequest,
                                               new std::weak_ptr<State>(_state),
                                               [](gpointer p) { delete static_cast<std::weak_ptr<State>*>(p); });
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(_state->Context);
        // Secure keeps https pages from treating the scheme as mixed content; CORS-enabled lets
        // pages of other origins send it cross-origin requests.
        webkit_security_manager_register_uri_scheme_as_secure(security, options.CustomScheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.CustomScheme.c_str());
    }

    _state->Content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(_state->Content, (std::string("script-message-received::") + kHostHandler).c_str(),
                     G_CALLBACK(OnScriptMessage), _state.get());
    if (!webkit_user_content_manager_register_script_message_handler_in_world(_state->Content, kHostHandler,
                                                                              kBridgeWorld))
        throw core::InvalidOperationError("The page message handler could not be registered");
    // Shim and relay are both injected at document start, so their listeners are in place before
    // the page's own scripts can post a message.
    WebKitUserScript* shim = webkit_user_script_new(kPageShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(_state->Content, shim);
    webkit_user_script_unref(shim);
    WebKitUserScript* relay = webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(_state->Content, relay);
    webkit_user_script_unref(relay);

    _state->View = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", _state->Context,
                                                "user-content-manager", _state->Content, nullptr));
    // A new widget has a floating reference, which a container would take over. Sinking it here
    // makes it State's own, released in ~State, so the view survives being removed from its
    // window.
    g_object_ref_sink(_state->View);
    gtk_widget_set_name(GTK_WIDGET(_state->View), "webView");
    // A zoom of zero or less falls back to 1.0.
    webkit_web_view_set_zoom_level(_state->View, options.ZoomFactor > 0 ? options.ZoomFactor : 1.0);
    // Colour channels go from 0-255 to 0-1, so 51 becomes 0.2; the background is opaque.
    const GdkRGBA background{options.DefaultBackgroundColor.Red / 255.0, options.DefaultBackgroundColor.Green / 255.0,
                             options.DefaultBackgroundColor.Blue / 255.0, 1.0};
    webkit_web_view_set_background_color(_state->View, &background);

    WebKitSettings* settings = webkit_web_view_get_settings(_state->View);
    // Matches DevTools, which starts as false; SetDevToolsEnabled changes the two together.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    // Every connection below passes this same pointer, because the destructor finds the
    // connections by it.
    State* raw = _state.get();
    g_signal_connect(_state->View, "load-changed", G_CALLBACK(OnLoadChanged), raw);
    g_signal_connect(_state->View, "load-failed", G_CALLBACK(OnLoadFailed), raw);
    g_signal_connect(_state->View, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTls), raw);
    g_signal_connect(_state->View, "notify::uri", G_CALLBACK(OnUriChanged), raw);
    g_signal_connect(_state->View, "web-process-terminated", G_CALLBACK(OnProcessTerminated), raw);
    g_signal_connect(_state->View, "create", G_CALLBACK(OnCreate), raw);
    g_signal_connect(_state->View, "decide-policy", G_CALLBACK(OnDecidePolicy), raw);
    g_signal_connect(_state->View, "context-menu", G_CALLBACK(OnContextMenu), raw);
    g_signal_connect(_state->View, "key-press-event", G_CALLBACK(OnKeyPress), raw);
    g_signal_connect(_state->View, "drag-motion", G_CALLBACK(OnDragMotion), raw);
    g_signal_connect(_state->View, "drag-drop", G_CALLBACK(OnDragDrop), raw);
}

WebKitBrowserControl::~WebKitBrowserControl() {
    // The window's container may hold the view longer than this control lives, so its signals must
    // be cut before State can go.
    g_signal_handlers_disconnect_by_data(_state->View, _state.get());
    g_signal_handlers_disconnect_by_data(_state->Content, _state.get());
    // State may live on for a moment in a callback that is still running. Clearing the handlers
    // frees what they captured and makes sure that no further event reaches the host.
    _state->ResourceHandler = nullptr;
    _state->MessageHandler = nullptr;
    _state->StartingHandler = nullptr;
    _state->SourceHandler = nullptr;
    _state->CompletedHandler = nullptr;
    _state->TerminatedHandler = nullptr;
}

GtkWidget* WebKitBrowserControl::Widget() const { return GTK_WIDGET(_state->View); }

// Runs in the page's own script world and in subframes too, unlike the bridge scripts. It affects
// documents created from now on, and repeated calls add up.
void WebKitBrowserControl::AddScriptToExecuteOnDocumentCreated(std::string source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(_state->Content, script);
    webkit_user_script_unref(script);
}

// Two switches that must agree: the flag governs the shortcuts and the context menu, the setting
// makes the inspector available.
void WebKitBrowserControl::SetDevToolsEnabled(bool enabled) {
    _state->DevTools = enabled;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(_state->View), enabled ? TRUE : FALSE);
}

void WebKitBrowserControl::SetExternalDropAllowed(bool allowed) { _state->ExternalDrop = allowed; }

PlatformOutcome WebKitBrowserControl::Navigate(std::string_view uri) {
    const std::string text(uri);
    GError* error = nullptr;
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, &error)) {
        std::string reason = error ? error->message : "invalid address";
        if (error) g_error_free(error);
        return PlatformOutcome::Failed("The address cannot be navigated to: " + reason);
    }
    webkit_web_view_load_uri(_state->View, text.c_str());
    return PlatformOutcome::Ok();
}

void WebKitBrowserControl::Reload() { webkit_web_view_reload(_state->View); }

std::string WebKitBrowserControl::Source() const { return _state->Uri(); }

void WebKitBrowserControl::PostWebMessageAsJson(std::string json, std::string targetOrigin) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // The keys become variables inside kDeliver and must match the names used there. Passing
    // values as arguments spares quoting them into script text.
    g_variant_builder_add(&builder, "{sv}", "json", g_variant_new_string(json.c_str()));
    g_variant_builder_add(&builder, "{sv}", "origin", g_variant_new_string(targetOrigin.c_str()));
    webkit_web_view_call_async_javascript_function(
        _state->View, kDeliver, -1, g_variant_builder_end(&builder), kBridgeWorld, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            // A message the page did not take is lost, as any message to a closing page.
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
        },
        nullptr);
}

// Looked up at each request, so it can be set or changed after construction; without one, requests
// to the custom scheme fail.
void WebKitBrowserControl::SetWebResourceRequestedHandler(WebResourceHandler handler) {
    _state->ResourceHandler = std::move(handler);
}

// As with the setters below, there is one handler per event and a new one replaces the old. A call
// already running finishes with the copy it took.
void WebKitBrowserControl::OnWebMessageReceived(std::function<void(const WebMessageReceivedEventArgs&)> handler) {
    _state->MessageHandler = std::move(handler);
}
void WebKitBrowserControl::OnNavigationStarting(std::function<void(const std::string&)> handler) {
    _state->StartingHandler = std::move(handler);
}
void WebKitBrowserControl::OnSourceChanged(std::function<void(const std::string&)> handler) {
    _state->SourceHandler = std::move(handler);
}
void WebKitBrowserControl::OnNavigationCompleted(std::function<void(const NavigationCompletedEventArgs&)> handler) {
    _state->CompletedHandler = std::move(handler);
}
void WebKitBrowserControl::OnWebProcessTerminated(std::function<void(WebProcessTermination)> handler) {
    _state->TerminatedHandler = std::move(handler);
}

// Runs in the page's own world and gives the result as JSON: "1 + 1" gives 2, and a string comes
// back in quotes. A script that throws gives an empty optional, while a value without a JSON form
// gives "null".
void WebKitBrowserControl::EvaluateScript(const std::string& script,
                                          std::function<void(std::optional<std::string>)> done) {
    auto* call = new AsyncCall{_state, std::move(done), nullptr, {}};
    webkit_web_view_evaluate_javascript(
        _state->View, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            std::optional<std::string> json;
            if (value) {
                gchar* text = jsc_value_to_json(value, 0);
                json = text ? text : "null";
                g_free(text);
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            // If the control was destroyed in the meantime, the result is dropped and done is not
            // called.
            if (call->Owner.lock()) Guarded([&] { call->Done(json); });
        },
        call);
}

// Captures the visible part of the page, not its full length, and writes it once WebKit delivers
// the image. The file is written even if the control is gone by then; only the callback is left
// out.
void WebKitBrowserControl::SaveSnapshot(const std::filesystem::path& pngFile, std::function<void(PlatformOutcome)> done) {
    auto* call = new AsyncCall{_state, nullptr, std::move(done), pngFile.string()};
    webkit_web_view_get_snapshot(
        _state->View, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
            PlatformOutcome outcome = PlatformOutcome::Ok();
            if (!surface) {
                outcome = PlatformOutcome::Failed(error ? error->message : "no snapshot");
            } else {
                if (cairo_surface_write_to_png(surface, call->Path.c_str()) != CAIRO_STATUS_SUCCESS)
                    outcome = PlatformOutcome::Failed("cannot write " + call->Path);
                cairo_surface_destroy(surface);
            }
            if (error) g_error_free(error);
            if (call->Owner.lock()) Guarded([&] { call->SnapshotDone(outcome); });
        },
        call);
}

}  // namespace launcher::platform::gtk
