/*
 * Builds a borderless top-level window that stays hidden while its page loads, and hosts one
 * browser control in it. Show prepares the window without letting it be seen or used, and Reveal
 * later lifts those restrictions once. The GTK callbacks and the methods share one State, whose
 * Window pointer turns null when GTK destroys the window, so the methods test it before they touch
 * GTK. Whether the desktop, Close or the destructor ends the window, the end runs through the
 * destroy signal into State::Destroyed.
 */
#include "launcher/platform/gtk/GtkMainWindow.h"

#include <gtk/gtk.h>

#include <exception>
#include <string>

#include "launcher/platform/gtk/GtkWindowIcon.h"

namespace launcher::platform::gtk {

// Handed to the GTK signals as a raw pointer, so it must outlive the window. The destructor sees
// to that by destroying the window while _state still exists.
struct GtkMainWindow::State {
    GtkWindow* Window = nullptr;
    std::unique_ptr<WebKitBrowserControl> Browser;
    RgbColor Background{};
    bool Revealed = false;
    bool Closed = false;
    std::function<void()> ClosedHandler;
    // The last button press inside the window, which a drag continues.
    bool HavePress = false;
    guint PressButton = 0;
    gint PressX = 0;
    gint PressY = 0;
    guint32 PressTime = 0;

    // Keeps root (screen) coordinates, which a window-manager drag needs; fractions are cut off,
    // so 300.7 becomes 300.
    void RememberPress(const GdkEventButton* event) {
        HavePress = true;
        PressButton = event->button;
        PressX = static_cast<gint>(event->x_root);
        PressY = static_cast<gint>(event->y_root);
        PressTime = event->time;
    }

    // Takes effect once, however often it is called. Window is cleared and the browser released
    // before the handler runs, so a handler that asks the main window finds it closed.
    void Destroyed() {
        if (Closed) return;
        Closed = true;
        Window = nullptr;
        Browser.reset();
        if (auto handler = std::move(ClosedHandler)) {
            try {
                handler();
            } catch (...) {
                // Runs in GTK's destroy signal: nothing may unwind into GLib's C frames.
            }
        }
    }
};

namespace {

using State = GtkMainWindow::State;

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    // For a double click GDK sends an extra GDK_2BUTTON_PRESS event after the second plain press;
    // the extra one is not recorded.
    if (event->type == GDK_BUTTON_PRESS) static_cast<State*>(data)->RememberPress(event);
    // Seen first, never consumed: the page gets every press.
    return FALSE;
}

void OnDestroy(GtkWidget*, gpointer data) { static_cast<State*>(data)->Destroyed(); }

}  // namespace

GtkMainWindow::GtkMainWindow(const MainWindowOptions& options) : _state(std::make_unique<State>()) {
    _state->Background = options.BackgroundColor;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    _state->Window = GTK_WINDOW(window);
    gtk_widget_set_name(window, options.Name.c_str());
    gtk_window_set_title(_state->Window, options.Title.c_str());
    gtk_window_set_decorated(_state->Window, FALSE);
    gtk_window_set_resizable(_state->Window, FALSE);
    // A window that cannot be resized takes its size from this request, so the default size alone
    // would not fix it.
    gtk_widget_set_size_request(window, options.Width, options.Height);
    gtk_window_set_default_size(_state->Window, options.Width, options.Height);
    gtk_window_set_position(_state->Window, GTK_WIN_POS_CENTER);
    gtk_window_set_skip_taskbar_hint(_state->Window, TRUE);
    gtk_window_set_skip_pager_hint(_state->Window, TRUE);

    GtkCssProvider* css = gtk_css_provider_new();
    // The widget name doubles as the CSS id and so must be usable as one. With the name "main" and
    // the colour 16, 24, 32 the rule reads "#main { background-color: rgb(16,24,32); }".
    const std::string rule = "#" + options.Name + " { background-color: rgb(" + std::to_string(options.BackgroundColor.Red) +
                             "," + std::to_string(options.BackgroundColor.Green) + "," +
                             std::to_string(options.BackgroundColor.Blue) + "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), _state.get());
}

GtkMainWindow::~GtkMainWindow() {
    if (_state->Window) {
        GtkWidget* window = GTK_WIDGET(_state->Window);
        // The owner is going: no closed handler for a window destroyed with it.
        _state->ClosedHandler = nullptr;
        // Emits destroy before it returns, so Destroyed still finds _state intact.
        gtk_widget_destroy(window);
    }
}

GtkWindow* GtkMainWindow::NativeWindow() const { return _state->Window; }

WebKitBrowserControl* GtkMainWindow::WebKitControl() { return _state->Browser.get(); }

PlatformOutcome GtkMainWindow::SetIcon(std::string_view imageData) {
    return GtkWindowIcon::Set(_state->Window, imageData);
}

// Allowed once per window. If the control's constructor throws, Browser stays empty and a later
// call may try again.
PlatformOutcome GtkMainWindow::CreateBrowserControl(const BrowserOptions& options) {
    if (!_state->Window) return PlatformOutcome::Failed("The window is closed");
    if (_state->Browser) return PlatformOutcome::Failed("The browser control exists already");
    try {
        _state->Browser = std::make_unique<WebKitBrowserControl>(options);
    } catch (const std::exception& ex) {
        return PlatformOutcome::Failed(ex.what());
    }
    GtkWidget* view = _state->Browser->Widget();
    // Without this mask the view might get no button events, and BeginDrag would have no press to
    // continue.
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), _state.get());
    gtk_container_add(GTK_CONTAINER(_state->Window), view);
    gtk_widget_show(view);
    gtk_widget_grab_focus(view);
    return PlatformOutcome::Ok();
}

IBrowserControl* GtkMainWindow::BrowserControl() { return _state->Browser.get(); }

void GtkMainWindow::Show() {
    if (!_state->Window || _state->Revealed) return;
    GtkWidget* window = GTK_WIDGET(_state->Window);
    // Transparent is not absent: a mapped window takes the clicks on its area and the keyboard.
    // Until it is revealed it takes neither, so the desktop under it stays usable.
    gtk_window_set_accept_focus(_state->Window, FALSE);
    // An empty input region lets clicks fall through to whatever lies below; a null region would
    // mean the opposite, the whole window.
    cairo_region_t* nowhere = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, nowhere);
    cairo_region_destroy(nowhere);
    if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
        gtk_widget_set_opacity(window, 0.0);
        gtk_widget_show(window);
    } else {
        // Without a compositor opacity does nothing: keep the window realised but unmapped.
        gtk_widget_realize(window);
    }
}

// Returns true for the one call that reveals the window, false when it is already revealed or
// closed. It works without an earlier Show too.
bool GtkMainWindow::Reveal() {
    if (!_state->Window || _state->Revealed) return false;
    _state->Revealed = true;
    GtkWidget* window = GTK_WIDGET(_state->Window);
    gtk_window_set_skip_taskbar_hint(_state->Window, FALSE);
    gtk_window_set_skip_pager_hint(_state->Window, FALSE);
    gtk_widget_input_shape_combine_region(window, nullptr);
    // Has to come before the window is presented, or it would be raised without being able to take
    // the keyboard.
    gtk_window_set_accept_focus(_state->Window, TRUE);
    gtk_widget_set_opacity(window, 1.0);
    gtk_widget_show(window);
    gtk_window_present(_state->Window);
    if (_state->Browser) gtk_widget_grab_focus(_state->Browser->Widget());
    return true;
}

bool GtkMainWindow::IsRevealed() const { return _state->Revealed; }

// Hands the move to the window manager, which wants the button, position and time of the press
// that began it. Ok means the request was made, not that the window moved.
PlatformOutcome GtkMainWindow::BeginDrag() {
    if (!_state->Window) return PlatformOutcome::Failed("The window is closed");
    if (!_state->HavePress) return PlatformOutcome::Failed("No button press to drag from");
    gtk_window_begin_move_drag(_state->Window, static_cast<gint>(_state->PressButton), _state->PressX,
                               _state->PressY, _state->PressTime);
    return PlatformOutcome::Ok();
}

void GtkMainWindow::Minimize() {
    if (_state->Window) gtk_window_iconify(_state->Window);
}

// The closed handler runs inside this call. Window is null afterwards, so closing again does
// nothing.
void GtkMainWindow::Close() {
    if (_state->Window) gtk_widget_destroy(GTK_WIDGET(_state->Window));
}

bool GtkMainWindow::IsClosed() const { return _state->Closed; }

// Replaces an earlier handler. One set after the window has closed is not called.
void GtkMainWindow::OnClosed(std::function<void()> handler) { _state->ClosedHandler = std::move(handler); }

}  // namespace launcher::platform::gtk
