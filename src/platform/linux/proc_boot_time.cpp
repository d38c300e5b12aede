#include "platform/linux/proc_boot_time.h"

#include <charconv>
#include <fstream>
#include <string_view>

namespace quillory::platform::linux_backend {
namespace {

constexpr std::string_view kBootTimeKey = "btime ";

std::optional<std::int64_t> parse_seconds(std::string_view text) {
  // The kernel pads with nothing but may end the line with spaces.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  // Digits only: from_chars would take a sign and stop at trailing junk.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<std::int64_t> ProcBootTime::boot_seconds() const {
  std::ifstream stat(path_);
  if (!stat) return std::nullopt;
  std::string line;
  while (std::getline(stat, line)) {
    std::string_view view(line);
    if (view.substr(0, kBootTimeKey.size()) == kBootTimeKey)
      return parse_seconds(view.substr(kBootTimeKey.size()));
  }
  return std::nullopt;
}

}  // namespace quillory::platform::linux_backend
