/*
 * Opens a fresh, unshared bus connection for the fingerprint service's clients, first turning an
 * empty address into the system bus's own address.
 */
#include "platform/linux/fprintd_bus.h"

namespace quillory::platform::linux_backend {

PrivateBus open_private_bus(const std::string& address, GCancellable* cancellable, ErrorSlot& error) {
  GCharPtr system_address;
  const char* target = address.c_str();
  if (address.empty()) {
    system_address.reset(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, error.out()));
    if (!system_address) return nullptr;
    target = system_address.get();
  }
  // Both flags are needed: the connection authenticates as a client and registers with the bus, so
  // it gets a unique name and can call services.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return PrivateBus(g_dbus_connection_new_for_address_sync(target, flags, nullptr, cancellable, error.out()));
}

}  // namespace quillory::platform::linux_backend
