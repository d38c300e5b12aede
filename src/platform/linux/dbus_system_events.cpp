/*
 * Turns logind and screensaver signals into SystemEvent notices for one handler. subscribe() asks
 * GIO for both buses at once. The system bus callback watches PrepareForSleep, requests the delay
 * inhibitor and looks up the own session; that lookup then watches its Lock signal and
 * PropertiesChanged. The session bus callback watches each screensaver's ActiveChanged. Every
 * callback shares Impl's state through a raw pointer. The delay is held from start-up, given up by
 * lock_done() during a sleep notice, and requested again when PrepareForSleep(false) comes.
 */
#include "platform/linux/dbus_system_events.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace quillory::platform::linux_backend {

namespace {

// kProperties is the standard interface that carries PropertiesChanged, through which the
// session's LockedHint is heard.
constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kLogindSession[] = "org.freedesktop.login1.Session";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

struct ScreenSaver {
  const char* name;
  const char* path;  // null: any path (KDE also emits on /ScreenSaver)
};
// Each entry is used as both the signal's sender and its interface.
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", nullptr},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

// How an asynchronous call ended, as its callback needs to know it.
enum class Answer {
  // Every call carries the object's cancellable, which its destructor
  // cancels; GIO then reports the cancellation even when the answer had
  // already arrived, so a callback that sees it must not touch the object.
  Cancelled,
  Missing,  // the call failed: what it looked for is not there
  Given,
};

// Reads the call's outcome from its result and error, and frees the error:
// no callback needs more of it than this.
Answer answer_of(const void* result, GError* error) {
  // A failed finish call returns null along with its error, so any error other than a cancel falls
  // through to Missing.
  if (error != nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return Answer::Cancelled;
  }
  return result != nullptr ? Answer::Given : Answer::Missing;
}

}  // namespace

// Callbacks get this Impl as bare user data, with no reference held on it.
struct DbusSystemEvents::Impl {
  std::function<void(SystemEvent)> on_event;
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* system_bus = nullptr;
  GDBusConnection* session_bus = nullptr;
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions;

  int inhibitor = -1;  // the delay inhibitor's descriptor, -1 when not held
  // True while an Inhibit call is in flight, so take_inhibitor() sends no second one.
  bool inhibitor_pending = false;
  bool preparing_for_sleep = false;  // between PrepareForSleep(true) and (false)
  bool locked_for_sleep = false;     // lock_done() came for the current sleep

  // Which lookups have answered, found or not (see watching()).
  bool system_bus_answered = false;
  bool session_bus_answered = false;
  bool own_session_answered = false;

  // Cancel comes first, so any finish callback still queued sees Cancelled. Signals are
  // unsubscribed while their connections are still referenced. Closing the descriptor ends any
  // delay logind is still applying.
  ~Impl() {
    g_cancellable_cancel(cancellable);
    for (auto& [connection, id] : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
    release_inhibitor();
    if (system_bus != nullptr) g_object_unref(system_bus);
    if (session_bus != nullptr) g_object_unref(session_bus);
    g_object_unref(cancellable);
  }

  // An event is dropped when the handler is empty.
  void deliver(SystemEvent event) {
    if (on_event) on_event(event);
  }

  // Each id is kept with its connection so the destructor can unsubscribe it. A null sender, path
  // or arg0 matches any.
  void watch(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
             const char* path, const char* arg0, GDBusSignalCallback callback) {
    guint id = g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, arg0,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
    subscriptions.emplace_back(bus, id);
  }

  // ---- the sleep delay ----

  void release_inhibitor() {
    if (inhibitor >= 0) {
      close(inhibitor);
      inhibitor = -1;
    }
  }

  // A "delay" inhibitor holds suspend back only while its descriptor stays open. The reply carries
  // that descriptor as an index into the attached fd list.
  void take_inhibitor() {
    if (system_bus == nullptr || inhibitor >= 0 || inhibitor_pending) return;
    inhibitor_pending = true;
    g_dbus_connection_call_with_unix_fd_list(
        system_bus, kLogindName, kLogindPath, kLogindManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Quillory", "Lock the vault before the system sleeps", "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, cancellable, on_inhibitor_taken, this);
  }

  static void on_inhibitor_taken(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply =
        g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
    const Answer answer = answer_of(reply, error);
    if (answer == Answer::Cancelled) return;
    auto* self = static_cast<Impl*>(data);
    self->inhibitor_pending = false;
    if (answer == Answer::Missing) return;  // no logind or it refused: suspend is not delayed
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // g_unix_fd_list_get returns a duplicate owned by the caller, so the list can be unreffed at
    // once.
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    if (fds != nullptr) g_object_unref(fds);
    if (fd < 0) return;
    // The reply can arrive after a sleep began and its lock was already reported. Keeping the
    // descriptor then would delay that sleep for nothing, so it is closed. This check also keeps
    // at most one descriptor held.
    if (self->inhibitor >= 0 || (self->preparing_for_sleep && self->locked_for_sleep)) {
      close(fd);  // already held, or the lock this delay was for has happened
      return;
    }
    self->inhibitor = fd;
  }

  // ---- logind ----

  static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gboolean going_to_sleep = FALSE;
    // A signal with any other signature is ignored rather than misread.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    // Each sleep starts unlocked, so an earlier lock_done() does not count for it.
    if (going_to_sleep) {
      self->preparing_for_sleep = true;
      self->locked_for_sleep = false;
      self->deliver(SystemEvent::WillSleep);
    } else {
      self->preparing_for_sleep = false;
      self->locked_for_sleep = false;
      // After resume the old delay is gone, so a new one is requested for the next sleep.
      self->take_inhibitor();
    }
  }

  static void on_session_lock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant*, gpointer data) {
    static_cast<Impl*>(data)->deliver(SystemEvent::ScreenLocked);
  }

  static void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer data) {
    // The body is (interface, changed properties, invalidated names). Only the changed dictionary
    // is read, so a LockedHint listed only as invalidated, or turning false, delivers nothing.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    gboolean locked = FALSE;
    bool present = g_variant_lookup(changed, "LockedHint", "b", &locked);
    g_variant_unref(changed);
    if (present && locked) static_cast<Impl*>(data)->deliver(SystemEvent::ScreenLocked);
  }

  void find_own_session() {
    const char* session_id = g_getenv("XDG_SESSION_ID");
    GVariant* arguments = nullptr;
    const char* method = nullptr;
    // With XDG_SESSION_ID set and non-empty the session is found by id; otherwise logind is asked
    // by this process's PID.
    if (session_id != nullptr && *session_id != '\0') {
      method = "GetSession";
      arguments = g_variant_new("(s)", session_id);
    } else {
      method = "GetSessionByPID";
      arguments = g_variant_new("(u)", static_cast<guint32>(getpid()));
    }
    g_dbus_connection_call(system_bus, kLogindName, kLogindPath, kLogindManager, method, arguments,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, on_own_session,
                           this);
  }

  static void on_own_session(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    const Answer answer = answer_of(reply, error);
    if (answer == Answer::Cancelled) return;
    auto* self = static_cast<Impl*>(data);
    // This is set even when nothing was found, so watching() can become true without a session.
    self->own_session_answered = true;
    if (answer == Answer::Missing) return;  // no session of ours: its locks are not seen
    const gchar* path = nullptr;
    // "&o" borrows the path from the reply, so the reply is unreffed only after both watches are
    // set up.
    g_variant_get(reply, "(&o)", &path);
    self->watch(self->system_bus, kLogindName, kLogindSession, "Lock", path, nullptr, on_session_lock);
    // arg0 restricts PropertiesChanged to changes of the Session interface.
    self->watch(self->system_bus, kLogindName, kProperties, "PropertiesChanged", path, kLogindSession,
                on_session_properties);
    g_variant_unref(reply);
  }

  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    const Answer answer = answer_of(bus, error);
    if (answer == Answer::Cancelled) return;
    auto* self = static_cast<Impl*>(data);
    // Marked answered even when missing, so watching() can become true on a machine without a
    // system bus.
    self->system_bus_answered = true;
    if (answer == Answer::Missing) return;  // no system bus: nothing to watch there
    self->system_bus = bus;
    // The sleep watch is in place before the inhibitor is requested, so a PrepareForSleep that
    // comes during the Inhibit call is not missed.
    self->watch(bus, kLogindName, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
                on_prepare_for_sleep);
    self->take_inhibitor();
    self->find_own_session();
  }

  // ---- screensavers ----

  static void on_screensaver_active(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    // Only a saver turning active is reported; ActiveChanged(false) is ignored.
    if (active) static_cast<Impl*>(data)->deliver(SystemEvent::ScreensDidSleep);
  }

  static void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    const Answer answer = answer_of(bus, error);
    if (answer == Answer::Cancelled) return;
    auto* self = static_cast<Impl*>(data);
    self->session_bus_answered = true;
    if (answer == Answer::Missing) return;  // no session bus: no screensaver is heard
    self->session_bus = bus;
    for (const ScreenSaver& saver : kScreenSavers) {
      self->watch(bus, saver.name, saver.name, "ActiveChanged", saver.path, nullptr, on_screensaver_active);
    }
  }
};

DbusSystemEvents::DbusSystemEvents() : impl_(std::make_unique<Impl>()) {}
DbusSystemEvents::~DbusSystemEvents() = default;

void DbusSystemEvents::subscribe(std::function<void(SystemEvent)> on_event) {
  // Both bus lookups start only here, with impl_.get() as bare user data; the destructor's cancel
  // stops any that are still pending.
  if (impl_->on_event) return;  // once for the life of the object
  impl_->on_event = std::move(on_event);
  g_bus_get(G_BUS_TYPE_SYSTEM, impl_->cancellable, Impl::on_system_bus, impl_.get());
  g_bus_get(G_BUS_TYPE_SESSION, impl_->cancellable, Impl::on_session_bus, impl_.get());
}

void DbusSystemEvents::lock_done() {
  // Outside a sleep notice this does nothing, so a lock for another reason leaves the delay in
  // place for the next sleep.
  if (!impl_->preparing_for_sleep) return;
  impl_->locked_for_sleep = true;
  impl_->release_inhibitor();
}

bool DbusSystemEvents::holds_sleep_delay() const {
  return impl_->inhibitor >= 0;
}

// Example: with no system bus, system_bus_answered is true and system_bus is null. The result is
// then true as soon as the session bus answers, and no session lookup is awaited.
bool DbusSystemEvents::watching() const {
  const Impl& impl = *impl_;
  return impl.system_bus_answered && impl.session_bus_answered &&
         (impl.system_bus == nullptr || impl.own_session_answered);
}

}  // namespace quillory::platform::linux_backend
