// DbusSystemEvents against a mock logind on a private system bus and mock
// screensavers on the session bus, as desktop_mocks.py sets them up (our
// session is XDG_SESSION_ID's). The NoServices case runs without them.
//
// The test and the object under test share the process's bus connections.
// The mocks emit a signal before they answer the call that caused it, and a
// connection receives in order, so once a test's call has returned, every
// signal it caused is queued on the main context: draining the context then
// shows all of them, and an occasion that is rightly ignored needs no wait.
#include "platform/linux/dbus_system_events.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quillory::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

// Far beyond what any step takes on a loaded machine; only a fault reaches it.
constexpr auto kDeadline = 60s;

// Dispatches whatever is ready on the main context, without waiting.
void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Runs the main loop until `done` holds; false if it still does not at the deadline.
template <class Predicate>
bool iterate_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

struct Seen {
  SystemEvent event;
  std::thread::id thread;
};

class DbusSystemEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr) << "run under desktop_mocks.py";
    system_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(system_bus, nullptr);
    ASSERT_NE(session_bus, nullptr);
  }
  void TearDown() override {
    if (system_bus != nullptr) g_object_unref(system_bus);
    if (session_bus != nullptr) g_object_unref(session_bus);
  }

  void call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
            const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << method << ": " << (error != nullptr ? error->message : "");
    g_variant_unref(reply);
  }

  void emit_mock_signal(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                        const char* signal, bool value) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&arguments, "v", g_variant_new_boolean(value));
    call(bus, name, path, "org.freedesktop.DBus.Mock", "EmitSignal",
         g_variant_new("(sssav)", interface, signal, "b", &arguments));
  }

  void prepare_for_sleep(bool going) {
    emit_mock_signal(system_bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "PrepareForSleep", going);
  }
  void session_method(const char* session, const char* method, GVariant* arguments = nullptr) {
    std::string path = std::string("/org/freedesktop/login1/session/") + session;
    call(system_bus, "org.freedesktop.login1", path.c_str(), "org.freedesktop.login1.Session", method,
         arguments);
  }

  // Whether logind holds our sleep delay.
  bool logind_holds_our_delay() {
    GVariant* reply = g_dbus_connection_call_sync(system_bus, "org.freedesktop.login1",
                                                  "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                  "ListInhibitors", nullptr, G_VARIANT_TYPE("(a(ssssuu))"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    bool held = false;
    GVariantIter* entries = nullptr;
    g_variant_get(reply, "(a(ssssuu))", &entries);
    const gchar *what, *who, *why, *mode;
    guint32 uid, pid;
    while (g_variant_iter_loop(entries, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
      if (std::string(what) == "sleep" && std::string(who) == "Quillory" && std::string(mode) == "delay")
        held = true;
    }
    g_variant_iter_free(entries);
    g_variant_unref(reply);
    return held;
  }

  // Subscribes and waits until every watch is in place.
  void subscribe() {
    events.subscribe([this](SystemEvent event) { seen.push_back({event, std::this_thread::get_id()}); });
    ASSERT_TRUE(iterate_until([&] { return events.watching(); }));
  }

  // What the signals caused by the calls made so far delivered (see the top).
  std::vector<Seen> delivered() {
    drain();
    return std::exchange(seen, {});
  }

  GDBusConnection* system_bus = nullptr;
  GDBusConnection* session_bus = nullptr;
  DbusSystemEvents events;
  std::vector<Seen> seen;
  const std::thread::id main_thread = std::this_thread::get_id();
};

TEST_F(DbusSystemEventsTest, ASleepNoticeArrivesOnTheMainThreadWhileTheDelayHoldsUntilTheLockIsDone) {
  ASSERT_NO_FATAL_FAILURE(subscribe());
  ASSERT_TRUE(iterate_until([&] { return events.holds_sleep_delay() && logind_holds_our_delay(); }));

  prepare_for_sleep(true);
  std::vector<Seen> got = delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::WillSleep);
  EXPECT_EQ(got[0].thread, main_thread);
  EXPECT_TRUE(events.holds_sleep_delay()) << "released before the lock was done";

  events.lock_done();
  EXPECT_FALSE(events.holds_sleep_delay());
  EXPECT_TRUE(iterate_until([&] { return !logind_holds_our_delay(); }));

  // After wake-up the delay is taken again for the next sleep.
  prepare_for_sleep(false);
  EXPECT_TRUE(iterate_until([&] { return events.holds_sleep_delay() && logind_holds_our_delay(); }));
  EXPECT_TRUE(delivered().empty()) << "waking up does not lock";
}

TEST_F(DbusSystemEventsTest, LockDoneOutsideASleepKeepsTheDelay) {
  ASSERT_NO_FATAL_FAILURE(subscribe());
  ASSERT_TRUE(iterate_until([&] { return events.holds_sleep_delay(); }));
  session_method("quillory1", "Lock");
  ASSERT_EQ(delivered().size(), 1u);
  events.lock_done();
  EXPECT_TRUE(events.holds_sleep_delay());
  EXPECT_TRUE(logind_holds_our_delay());
}

TEST_F(DbusSystemEventsTest, OurSessionsLockAndLockedHintAreScreenLocks) {
  ASSERT_NO_FATAL_FAILURE(subscribe());
  session_method("quillory1", "Lock");
  std::vector<Seen> got = delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreenLocked);
  EXPECT_EQ(got[0].thread, main_thread);

  session_method("quillory1", "SetLockedHint", g_variant_new("(b)", TRUE));
  got = delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreenLocked);

  session_method("quillory1", "SetLockedHint", g_variant_new("(b)", FALSE));
  session_method("other2", "Lock");
  session_method("other2", "SetLockedHint", g_variant_new("(b)", TRUE));
  EXPECT_TRUE(delivered().empty()) << "an unlock, or another session's lock, is not ours";
}

TEST_F(DbusSystemEventsTest, EitherScreensaverTurningOnIsADisplaySleep) {
  ASSERT_NO_FATAL_FAILURE(subscribe());
  emit_mock_signal(session_bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver", "ActiveChanged", true);
  std::vector<Seen> got = delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreensDidSleep);
  EXPECT_EQ(got[0].thread, main_thread);

  call(session_bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive",
       g_variant_new("(b)", TRUE));
  got = delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreensDidSleep);

  emit_mock_signal(session_bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver", "ActiveChanged", false);
  call(session_bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive",
       g_variant_new("(b)", FALSE));
  EXPECT_TRUE(delivered().empty()) << "a screensaver turning off is no occasion";
}

TEST_F(DbusSystemEventsTest, GoingAwayWithCallsInFlightIsSafe) {
  // Gone before its buses have answered.
  {
    DbusSystemEvents gone;
    gone.subscribe([](SystemEvent) { ADD_FAILURE() << "no handler may run after destruction"; });
  }
  // Gone while it asks for the delay again after a wake-up.
  {
    DbusSystemEvents waking;
    int notices = 0;
    waking.subscribe([&](SystemEvent) { ++notices; });
    ASSERT_TRUE(iterate_until([&] { return waking.watching() && waking.holds_sleep_delay(); }));
    prepare_for_sleep(true);
    drain();
    ASSERT_EQ(notices, 1);
    waking.lock_done();
    prepare_for_sleep(false);
    drain();  // its handler has sent the Inhibit call
  }
  // Their answers arrive now, while another object goes through a sleep.
  ASSERT_NO_FATAL_FAILURE(subscribe());
  ASSERT_TRUE(iterate_until([&] { return events.holds_sleep_delay(); }));
  prepare_for_sleep(true);
  EXPECT_EQ(delivered().size(), 1u);
  events.lock_done();
  prepare_for_sleep(false);
  EXPECT_TRUE(iterate_until([&] { return events.holds_sleep_delay(); }));
}

// Run without any mock, on a system bus address that leads nowhere.
TEST(NoServices, NothingIsReportedAndNothingFails) {
  DbusSystemEvents events;
  int seen = 0;
  events.subscribe([&](SystemEvent) { ++seen; });
  ASSERT_TRUE(iterate_until([&] { return events.watching(); }));
  EXPECT_FALSE(events.holds_sleep_delay());
  events.lock_done();
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
