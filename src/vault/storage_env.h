// StorageEnv: the services the vault's storage works through. The commands
// layer builds one at start-up; tests hand in fakes (a failing file system,
// scripted random bytes, a set wall clock).
#pragma once

#include "platform/file_sys.h"
#include "platform/random_source.h"
#include "platform/wall_clock.h"

namespace quillory::vault {

struct StorageEnv {
  platform::FileSys& files;
  platform::RandomSource& random;
  platform::WallClock& clock;
};

}  // namespace quillory::vault
