// Commands for driving the program in tests; compiled only into
// quillory-automation, never into the shipped program.
//
// With them the command layer also answers:
//   test_echo {..}            the argument object, answered on the main thread
//   test_echo_later {..}      the argument object, answered from a worker
//   test_fail                 the AppError {"code":"testFailure", ...}
//   test_lock_count           how many times the application state was locked
//                             (each lock also writes a line to the error stream)
//   test_queue_file_choice {"path": "/x" | null}
//                             the next answer of the file panels (null: cancel)
//   test_hold_flushes {"hold": true | false}
//                             from now on, every flush of a file to the disk
//                             (fsync) waits until it is let go (false): a
//                             disk that hangs, held as long as a test needs
//   test_held_flushes         how many flushes are waiting now
//   test_time_write_vault     opens the stored vault with the session's key and
//                             writes it back with write_vault, as a save does,
//                             on a worker; answers the write's milliseconds
//                             (a benchmark's yardstick for save_vault)
// and the file panels answer from that queue instead of showing a panel
// (an empty queue answers cancel). Every other call goes to the real layer.
#pragma once

#include <memory>

#include "lib/command_wiring.h"

namespace quillory::lib {

// The test services that replace the real ones, owned by the entry function.
struct TestServices;

[[nodiscard]] std::shared_ptr<TestServices> make_test_services();
// The file chooser that answers from the queue.
[[nodiscard]] platform::FileChooser& scripted_file_chooser(TestServices& test);
// The system's files, with the flushes that test_hold_flushes holds.
[[nodiscard]] platform::FileSys& test_file_system(TestServices& test);

[[nodiscard]] CommandLayer with_test_commands(CommandLayer layer, const PlatformServices& services,
                                              TestServices& test);

}  // namespace quillory::lib
