#include "platform/linux/fprintd_presence.h"

#include <gio/gio.h>

#include <memory>

#include "platform/linux/glib_handles.h"

namespace quillory::platform::linux_backend {
namespace {

constexpr const char* kServiceName = "net.reactivated.Fprint";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr int kCallTimeoutMs = 5'000;

struct BusClose {
  void operator()(GDBusConnection* bus) const noexcept {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};
using PrivateBus = std::unique_ptr<GDBusConnection, BusClose>;

PrivateBus open_bus(const std::string& address) {
  ErrorSlot error;
  GCharPtr system_address;
  const char* target = address.c_str();
  if (address.empty()) {
    system_address.reset(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out()));
    if (!system_address) return nullptr;
    target = system_address.get();
  }
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return PrivateBus(g_dbus_connection_new_for_address_sync(target, flags, nullptr, nullptr, error.out()));
}

// One call to the bus itself; nullptr when it failed.
GVariantPtr ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                    const GVariantType* reply_type) {
  return GVariantPtr(g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, method, parameters,
                                                 reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                 nullptr));
}

bool name_has_owner(GDBusConnection* bus) {
  GVariantPtr reply = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

bool name_activatable(GDBusConnection* bus) {
  GVariantPtr reply = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!reply) return false;
  GVariantPtr names(g_variant_get_child_value(reply.get(), 0));
  const gsize count = g_variant_n_children(names.get());
  for (gsize i = 0; i < count; ++i) {
    const gchar* name = nullptr;
    g_variant_get_child(names.get(), i, "&s", &name);
    if (g_strcmp0(name, kServiceName) == 0) return true;
  }
  return false;
}

}  // namespace

bool fprintd_service_present(const std::string& bus_address) {
  PrivateBus bus = open_bus(bus_address);
  if (!bus) return false;
  return name_has_owner(bus.get()) || name_activatable(bus.get());
}

}  // namespace quillory::platform::linux_backend
