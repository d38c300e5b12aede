// The names and the private bus connection that the fingerprint service's
// two clients share (FprintdBiometrics and fprintd_service_present).
//
// Each use opens a connection of its own and closes it when done: fprintd
// ties a claim to the connection, so closing it also gives back a claim that
// a failed Release left behind.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/linux/glib_handles.h"

namespace quillory::platform::linux_backend {

inline constexpr const char* kFprintdServiceName = "net.reactivated.Fprint";
inline constexpr const char* kDbusBusName = "org.freedesktop.DBus";
inline constexpr const char* kDbusBusPath = "/org/freedesktop/DBus";

struct BusClose {
  void operator()(GDBusConnection* bus) const noexcept {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};
using PrivateBus = std::unique_ptr<GDBusConnection, BusClose>;

// A new connection to the bus at `address` (empty: the system bus, from
// DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket). Null when it
// cannot be opened, with the reason in `error`.
[[nodiscard]] PrivateBus open_private_bus(const std::string& address, GCancellable* cancellable,
                                          ErrorSlot& error);

}  // namespace quillory::platform::linux_backend
