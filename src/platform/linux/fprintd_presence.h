// Whether the fingerprint service (fprintd, net.reactivated.Fprint) can be
// reached on the system bus: its name has an owner now, or the bus can start
// it on demand (fprintd is normally bus-activated, so it is seldom running
// before the first call). Says nothing about readers or enrolled fingers:
// FprintdBiometrics::can_evaluate answers that on every call.
//
// A bus that cannot be reached, or that does not answer within a few
// seconds, counts as no service. One private connection per call, closed
// before it returns; never call it on the main loop's thread while that
// loop is needed.
#pragma once

#include <string>

namespace quillory::platform::linux_backend {

// `bus_address` empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS when set,
// else the standard socket).
[[nodiscard]] bool fprintd_service_present(const std::string& bus_address = {});

}  // namespace quillory::platform::linux_backend
