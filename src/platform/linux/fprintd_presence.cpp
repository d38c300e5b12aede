/*
 * Tells whether fprintd can be reached, over a private connection opened and closed per call. It
 * first asks the bus whether the name has an owner, and only if not, whether the bus can activate
 * it. Any failed or timed-out call counts as absent, so doubt always answers false.
 */
#include "platform/linux/fprintd_presence.h"

#include <gio/gio.h>

#include "platform/linux/fprintd_bus.h"
#include "platform/linux/glib_handles.h"

namespace quillory::platform::linux_backend {
namespace {

constexpr int kCallTimeoutMs = 5'000;

// One call to the bus itself; nullptr when it failed.
GVariantPtr ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                    const GVariantType* reply_type) {
  // No error is kept: any failure, a timeout after five seconds included, comes back as null,
  // which both callers read as no.
  return GVariantPtr(g_dbus_connection_call_sync(bus, kDbusBusName, kDbusBusPath, kDbusBusName, method,
                                                 parameters, reply_type, G_DBUS_CALL_FLAGS_NONE,
                                                 kCallTimeoutMs, nullptr, nullptr));
}

bool name_has_owner(GDBusConnection* bus) {
  GVariantPtr reply =
      ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kFprintdServiceName), G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

bool name_activatable(GDBusConnection* bus) {
  GVariantPtr reply = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!reply) return false;
  GVariantPtr names(g_variant_get_child_value(reply.get(), 0));
  // An empty list runs the loop zero times and answers false.
  const gsize count = g_variant_n_children(names.get());
  for (gsize i = 0; i < count; ++i) {
    const gchar* name = nullptr;
    g_variant_get_child(names.get(), i, "&s", &name);
    if (g_strcmp0(name, kFprintdServiceName) == 0) return true;
  }
  return false;
}

}  // namespace

bool fprintd_service_present(const std::string& bus_address) {
  ErrorSlot error;
  PrivateBus bus = open_private_bus(bus_address, nullptr, error);
  if (!bus) return false;
  // Short-circuits: the activatable list is fetched only when nobody owns the name right now.
  return name_has_owner(bus.get()) || name_activatable(bus.get());
}

}  // namespace quillory::platform::linux_backend
