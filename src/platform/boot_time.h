// BootTime: when the machine last started, in whole seconds since the Unix
// epoch; nullopt when it cannot be read.
#pragma once

#include <cstdint>
#include <optional>

namespace quillory::platform {

class BootTime {
 public:
  virtual ~BootTime() = default;
  [[nodiscard]] virtual std::optional<std::int64_t> boot_seconds() const = 0;
};

}  // namespace quillory::platform
