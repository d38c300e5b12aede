// DbusSystemEvents against a mock logind on a private system bus and mock
// screensavers on the session bus, as desktop_mocks.py sets them up (our
// session is XDG_SESSION_ID's). The NoServices case runs without them.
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

template <class Predicate>
bool iterate_until(Predicate done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void iterate_for(std::chrono::milliseconds duration) {
  iterate_until([] { return false; }, duration);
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

  void subscribe() {
    events.subscribe([this](SystemEvent event) { seen.push_back({event, std::this_thread::get_id()}); });
  }

  // Lets every signal in flight arrive, then hands over what was seen.
  std::vector<Seen> settle(std::size_t expected) {
    iterate_until([&] { return seen.size() >= expected; });
    iterate_for(200ms);
    return std::exchange(seen, {});
  }

  GDBusConnection* system_bus = nullptr;
  GDBusConnection* session_bus = nullptr;
  DbusSystemEvents events;
  std::vector<Seen> seen;
  const std::thread::id main_thread = std::this_thread::get_id();
};

TEST_F(DbusSystemEventsTest, ASleepNoticeArrivesOnTheMainThreadWhileTheDelayHoldsUntilTheLockIsDone) {
  subscribe();
  ASSERT_TRUE(iterate_until([&] { return events.holds_sleep_delay() && logind_holds_our_delay(); }));

  prepare_for_sleep(true);
  std::vector<Seen> got = settle(1);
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
  EXPECT_TRUE(settle(0).empty()) << "waking up does not lock";
}

TEST_F(DbusSystemEventsTest, LockDoneOutsideASleepKeepsTheDelay) {
  subscribe();
  ASSERT_TRUE(iterate_until([&] { return events.holds_sleep_delay(); }));
  session_method("quillory1", "Lock");
  ASSERT_EQ(settle(1).size(), 1u);
  events.lock_done();
  EXPECT_TRUE(events.holds_sleep_delay());
}

TEST_F(DbusSystemEventsTest, OurSessionsLockAndLockedHintAreScreenLocks) {
  subscribe();
  iterate_for(500ms);  // the session lookup happens after subscribing
  session_method("quillory1", "Lock");
  std::vector<Seen> got = settle(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreenLocked);
  EXPECT_EQ(got[0].thread, main_thread);

  session_method("quillory1", "SetLockedHint", g_variant_new("(b)", TRUE));
  got = settle(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreenLocked);

  session_method("quillory1", "SetLockedHint", g_variant_new("(b)", FALSE));
  session_method("other2", "Lock");
  session_method("other2", "SetLockedHint", g_variant_new("(b)", TRUE));
  EXPECT_TRUE(settle(0).empty()) << "an unlock, or another session's lock, is not ours";
}

TEST_F(DbusSystemEventsTest, EitherScreensaverTurningOnIsADisplaySleep) {
  subscribe();
  iterate_for(500ms);
  emit_mock_signal(session_bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver", "ActiveChanged", true);
  std::vector<Seen> got = settle(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreensDidSleep);
  EXPECT_EQ(got[0].thread, main_thread);

  call(session_bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive",
       g_variant_new("(b)", TRUE));
  got = settle(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, SystemEvent::ScreensDidSleep);

  emit_mock_signal(session_bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver", "ActiveChanged", false);
  call(session_bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive",
       g_variant_new("(b)", FALSE));
  EXPECT_TRUE(settle(0).empty()) << "a screensaver turning off is no occasion";
}

TEST_F(DbusSystemEventsTest, GoingAwayWithCallsInFlightIsSafe) {
  {
    DbusSystemEvents short_lived;
    short_lived.subscribe([](SystemEvent) { ADD_FAILURE() << "no handler may run after destruction"; });
  }
  // The answers to its bus and inhibitor requests arrive after it is gone.
  iterate_for(500ms);
  prepare_for_sleep(true);
  iterate_for(300ms);
  prepare_for_sleep(false);
  iterate_for(300ms);
}

// Run without any mock, on a system bus address that leads nowhere.
TEST(NoServices, NothingIsReportedAndNothingFails) {
  DbusSystemEvents events;
  int seen = 0;
  events.subscribe([&](SystemEvent) { ++seen; });
  iterate_for(1s);
  EXPECT_FALSE(events.holds_sleep_delay());
  events.lock_done();
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
