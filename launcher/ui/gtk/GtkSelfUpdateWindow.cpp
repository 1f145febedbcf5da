/*
 * Makes a small progress window of fixed layout and carries each change of its content through the
 * dispatcher to the window thread. The widget pointers and the open flag sit in a shared State.
 * GTK's destroy signal clears the pointers, then the flag, and wakes whoever waits for the end, so
 * a change that arrives late finds null and does nothing. The setters' work and the signal handler
 * hold their own references to State, which can therefore outlive the window object.
 */
#include "launcher/ui/gtk/GtkSelfUpdateWindow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/selfupdate/SelfUpdateForm.h"
#include "launcher/platform/gtk/GtkWindowIcon.h"
#include "launcher/resources/Strings.h"
#include "launcher/ui/CarriedResources.h"
#include "launcher/ui/MainForm.h"

namespace launcher::ui::gtk {

using infrastructure::selfupdate::SelfUpdateForm;

struct GtkSelfUpdateWindow::State {
    // Window thread only.
    GtkWindow* Window = nullptr;
    GtkLabel* Status = nullptr;
    GtkProgressBar* Bar = nullptr;
    GtkLabel* Percent = nullptr;

    // Any thread.
    mutable std::mutex Lock;
    mutable std::condition_variable Gone;
    bool Open = true;

    // Clears the pointers before the flag, so once another thread reads the window as closed there
    // is no widget left to reach. The lock is let go before the notify, so a woken waiter can take
    // it at once.
    void Destroyed() {
        Window = nullptr;
        Status = nullptr;
        Bar = nullptr;
        Percent = nullptr;
        {
            std::lock_guard guard(Lock);
            Open = false;
        }
        Gone.notify_all();
    }
};

namespace {

using State = GtkSelfUpdateWindow::State;

// The data is the heap-held reference made in the constructor. It is not freed here: the signal's
// own clean-up function does that when the handler is disconnected.
void OnDestroy(GtkWidget*, gpointer data) { (*static_cast<std::shared_ptr<State>*>(data))->Destroyed(); }

// A size request is only a minimum in GTK, so a label stays inside its box thanks to the ellipsis
// that MakeLabel sets.
GtkWidget* PlaceIn(GtkFixed* fixed, GtkWidget* widget, const SelfUpdateForm::Box& box) {
    gtk_widget_set_size_request(widget, box.Width, box.Height);
    gtk_fixed_put(fixed, widget, box.X, box.Y);
    return widget;
}

GtkLabel* MakeLabel(GtkFixed* fixed, const std::string& text, const SelfUpdateForm::Box& box, float xalign) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), xalign);
    gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
    // A fixed size whatever the text: a long one is cut with an ellipsis.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    return GTK_LABEL(PlaceIn(fixed, label, box));
}

// The bar fills its whole box (the theme's own bar is a few pixels high).
void StyleBar(GtkWidget* bar) {
    GtkCssProvider* css = gtk_css_provider_new();
    // The style rule gets the box's height less 2: a box 20 high would give "min-height: 18px".
    const std::string height = std::to_string(SelfUpdateForm::ProgressBar.Height - 2);
    const std::string rules = "progressbar trough, progressbar progress { min-height: " + height + "px; }";
    gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
    // On the bar's own context, which also styles its trough and progress nodes.
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context has taken its own reference to the provider, so this one can go.
    g_object_unref(css);
}

// Shared between the waiting worker and the idle source, because the worker may give up after its
// second and return before the idle has run.
struct PendingWait {
    std::mutex Lock;
    std::condition_variable Done;
    bool Ran = false;
};

// Sets the flag under the lock, so the worker cannot miss it between its test and its wait.
// Returning G_SOURCE_REMOVE makes the idle run once; GLib then calls DeletePendingWait, which
// drops the source's reference.
gboolean SignalPending(gpointer data) {
    auto& wait = **static_cast<std::shared_ptr<PendingWait>*>(data);
    {
        std::lock_guard guard(wait.Lock);
        wait.Ran = true;
    }
    wait.Done.notify_all();
    return G_SOURCE_REMOVE;
}

void DeletePendingWait(gpointer data) { delete static_cast<std::shared_ptr<PendingWait>*>(data); }

}  // namespace

GtkSelfUpdateWindow::GtkSelfUpdateWindow(std::shared_ptr<platform::IUiDispatcher> dispatcher)
    : _dispatcher(std::move(dispatcher)), _state(std::make_shared<State>()) {
    // Checked before the first widget is made, so a refused construction leaves no window behind.
    if (!_dispatcher) throw core::ArgumentNullError("dispatcher", "The window needs the window thread's dispatcher");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    _state->Window = GTK_WINDOW(window);
    gtk_window_set_title(_state->Window, resources::Strings::SelfUpdate_Title().c_str());
    gtk_window_set_type_hint(_state->Window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_resizable(_state->Window, FALSE);
    gtk_window_set_deletable(_state->Window, FALSE);
    gtk_window_set_skip_taskbar_hint(_state->Window, TRUE);
    gtk_window_set_keep_above(_state->Window, TRUE);
    gtk_window_set_position(_state->Window, GTK_WIN_POS_CENTER);
    if (const auto icon = CarriedResources::Embedded()->Open(MainForm::IconResourceName))
        platform::gtk::GtkWindowIcon::Set(_state->Window, icon->Data);  // without it the desktop's default

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, SelfUpdateForm::ClientWidth, SelfUpdateForm::ClientHeight);
    gtk_container_add(GTK_CONTAINER(window), fixed);
    _state->Status = MakeLabel(GTK_FIXED(fixed), resources::Strings::SelfUpdate_Downloading(),
                               SelfUpdateForm::StatusLabel, 0.0f);
    GtkWidget* bar = gtk_progress_bar_new();
    StyleBar(bar);
    _state->Bar = GTK_PROGRESS_BAR(PlaceIn(GTK_FIXED(fixed), bar, SelfUpdateForm::ProgressBar));
    _state->Percent = MakeLabel(GTK_FIXED(fixed), SelfUpdateForm::InitialProgressText, SelfUpdateForm::ProgressLabel, 0.5f);

    // The state outlives the window: the handler holds a reference until the widget is gone.
    g_signal_connect_data(window, "destroy", G_CALLBACK(OnDestroy), new std::shared_ptr<State>(_state),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); },
                          GConnectFlags(0));
    // Shown last, with the destroy handler already connected, so the window cannot go without
    // State hearing of it.
    gtk_widget_show_all(window);
}

GtkSelfUpdateWindow::~GtkSelfUpdateWindow() {
    if (!IsOpen()) return;
    try {
        // The window may go between the check above and this work, so the pointer is tested again
        // on the window thread. No lock is held across the call: destroying the widget runs
        // Destroyed, which takes the same lock.
        _dispatcher->InvokeSync([state = _state] {
            if (state->Window) gtk_widget_destroy(GTK_WIDGET(state->Window));
        });
    } catch (...) {
        // A destructor never raises; the window goes with the process.
    }
}

void GtkSelfUpdateWindow::SetProgressBarValue(int value) {
    // Values outside the range are clamped and the division is in floating point: 42 gives 0.42,
    // 150 gives 1.0 and -5 gives 0.0.
    const double fraction = std::clamp(value, 0, 100) / 100.0;
    _dispatcher->InvokeSync([state = _state, fraction] {
        if (state->Bar) gtk_progress_bar_set_fraction(state->Bar, fraction);
    });
}

void GtkSelfUpdateWindow::SetProgressLabel(const std::string& text) {
    _dispatcher->InvokeSync([state = _state, text] {
        if (state->Percent) gtk_label_set_text(state->Percent, text.c_str());
    });
}

void GtkSelfUpdateWindow::SetStatusLabel(const std::string& text) {
    _dispatcher->InvokeSync([state = _state, text] {
        if (state->Status) gtk_label_set_text(state->Status, text.c_str());
    });
}

void GtkSelfUpdateWindow::ProcessPendingMessages() {
    if (_dispatcher->IsOnUiThread()) {
        // Bounded: a source that keeps itself ready must not hold the caller here.
        for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
        return;
    }
    // An idle below the repaint's priority runs once what was pending has been handled.
    auto wait = std::make_shared<PendingWait>();
    // In GLib a larger number is a lower priority, so the added 10 lets GTK's redraw go first. The
    // source gets a heap-held reference of its own, which stays valid if the worker leaves early.
    g_idle_add_full(GDK_PRIORITY_REDRAW + 10, SignalPending, new std::shared_ptr<PendingWait>(wait), DeletePendingWait);
    std::unique_lock lock(wait->Lock);
    // The flag is tested before sleeping, so an idle that has already run is not waited for. When
    // the second runs out the method returns as usual, without telling the caller.
    wait->Done.wait_for(lock, std::chrono::seconds(1), [&] { return wait->Ran; });
}

void GtkSelfUpdateWindow::Close() {
    // A window that goes after this check is no error: the work below finds a null pointer and
    // does nothing.
    if (!IsOpen()) throw core::ObjectDisposedError("SelfUpdateForm");
    const bool ran = _dispatcher->InvokeSync([state = _state] {
        if (state->Window) gtk_widget_destroy(GTK_WIDGET(state->Window));
    });
    if (!ran) throw core::InvalidOperationError("The self-update window's thread no longer runs");
}

bool GtkSelfUpdateWindow::IsOpen() const {
    std::lock_guard guard(_state->Lock);
    return _state->Open;
}

// Returns true at once when the window has already gone, because the flag is tested before any
// sleep. The wait releases the lock, which Destroyed needs to clear the flag.
bool GtkSelfUpdateWindow::WaitUntilClosed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_state->Lock);
    return _state->Gone.wait_for(lock, timeout, [&] { return !_state->Open; });
}

// The result starts with empty texts and a fraction of 0, and stays so when the window is gone or
// the work is not run. GTK owns the texts it returns, so they are copied into strings while still
// on the window thread.
GtkSelfUpdateWindow::Content GtkSelfUpdateWindow::Read() const {
    Content content;
    _dispatcher->InvokeSync([&] {
        // One test covers all four pointers, since Destroyed clears them together on this same
        // thread.
        if (!_state->Window) return;
        content.Title = gtk_window_get_title(_state->Window);
        content.Status = gtk_label_get_text(_state->Status);
        content.Percent = gtk_label_get_text(_state->Percent);
        content.Fraction = gtk_progress_bar_get_fraction(_state->Bar);
    });
    return content;
}

// Reads the pointer with neither lock nor dispatcher, so a call from another thread would race
// with Destroyed.
GtkWindow* GtkSelfUpdateWindow::NativeWindow() const { return _state->Window; }

}  // namespace launcher::ui::gtk
