// Shared set-up for the storage tests: a temporary data directory, the real
// file system behind a failure-injecting one, scripted randomness, a set
// wall clock and an awake clock that moves only when told, plus small file helpers that bypass the code under
// test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "fakes/failing_file_sys.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "fakes/test_files.h"
#include "platform/linux/posix_file_sys.h"
#include "vault/storage_env.h"

namespace quillory::vault::testing {

namespace fs = std::filesystem;

using fakes::mode_of;
using fakes::read_file;
using fakes::write_file;

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::vector<std::uint8_t> byte_vector(std::string_view text) {
  return {text.begin(), text.end()};
}

// One test's world: `files` forwards to the real file system under `root`.
struct Harness {
  fakes::TempDir root;
  platform::linux_backend::PosixFileSys real;
  fakes::FailingFileSys files{real};
  fakes::FakeRandom random;
  fakes::FakeWallClock clock{1'718'000'000, 123'456'789};
  fakes::FakeAwakeClock awake_clock;
  StorageEnv env{files, random, clock, {awake_clock}};

  fs::path data_dir() const { return root.path() / "data"; }
  fs::path vault_file() const { return data_dir() / "vault.json"; }
  fs::path backups_dir() const { return data_dir() / "backups"; }
  void make_data_dir() const { fs::create_directories(data_dir()); }
};

}  // namespace quillory::vault::testing
