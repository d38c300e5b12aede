// StorageEnv: the services the vault's storage works through. The commands
// layer builds one for each use; tests hand in fakes (a failing file system,
// scripted random bytes, set clocks). `lock_wait` is how the writes that take
// the data directory's lock themselves wait for it; its `cancelled`, when
// set, also stops a write that has its lock just before the disk changes
// (the session it was for has ended), so a write given up changes nothing.
#pragma once

#include "platform/file_sys.h"
#include "platform/random_source.h"
#include "platform/wall_clock.h"
#include "vault/data_dir_lock.h"

namespace quillory::vault {

struct StorageEnv {
  platform::FileSys& files;
  platform::RandomSource& random;
  platform::WallClock& clock;
  LockWait lock_wait;
};

}  // namespace quillory::vault
