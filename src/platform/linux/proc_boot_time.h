// ProcBootTime: the kernel's boot time, the "btime" line of /proc/stat
// (whole seconds since the Unix epoch).
//
// The file is read afresh on every call. A file that cannot be read, has no
// btime line, or whose first btime line is not a plain decimal number that
// fits in 64 signed bits, gives nullopt (unknown).
#pragma once

#include <string>

#include "platform/boot_time.h"

namespace quillory::platform::linux_backend {

class ProcBootTime final : public BootTime {
 public:
  explicit ProcBootTime(std::string stat_path = "/proc/stat") : path_(std::move(stat_path)) {}
  [[nodiscard]] std::optional<std::int64_t> boot_seconds() const override;

 private:
  std::string path_;
};

}  // namespace quillory::platform::linux_backend
