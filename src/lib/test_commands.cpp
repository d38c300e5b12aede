#include "lib/test_commands.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "fakes/scripted_file_chooser.h"

namespace quillory::lib {

struct TestServices {
  fakes::ScriptedFileChooser chooser;
  std::atomic<long> locks{0};
};

std::shared_ptr<TestServices> make_test_services() {
  return std::make_shared<TestServices>();
}

platform::FileChooser& scripted_file_chooser(TestServices& test) {
  return test.chooser;
}

CommandLayer with_test_commands(CommandLayer layer, const PlatformServices& services, TestServices& test) {
  auto lock_app_state = std::move(layer.lock_actions.lock_app_state);
  layer.lock_actions.lock_app_state = [&test, lock_app_state] {
    if (lock_app_state) lock_app_state();
    ++test.locks;
    // For tests that watch a program no driver can reach any more (after
    // its window closed).
    std::fputs("quillory-automation: application state locked\n", stderr);
  };

  auto real = std::move(layer.handler);
  platform::TaskPool& pool = services.task_pool;
  layer.handler = [&test, &pool, real](platform::Call& call) {
    if (call.name == "test_echo") {
      call.reply.resolve(call.args);
    } else if (call.name == "test_echo_later") {
      auto taken = std::make_shared<platform::Call>(std::move(call));
      pool.spawn([taken] { taken->reply.resolve(taken->args); });
    } else if (call.name == "test_fail") {
      call.reply.reject({{"code", "testFailure"}, {"message", "the test command failed"}});
    } else if (call.name == "test_lock_count") {
      call.reply.resolve(test.locks.load());
    } else if (call.name == "test_queue_file_choice") {
      auto path = call.args.find("path");
      if (path == call.args.end() || !(path->is_string() || path->is_null())) {
        call.reply.refuse("invalid args for command test_queue_file_choice: `path` must be a string or null");
      } else {
        if (path->is_string()) {
          test.chooser.answer(path->get<std::string>());
        } else {
          test.chooser.cancel();
        }
        call.reply.resolve(nullptr);
      }
    } else {
      return real && real(call);
    }
    return true;
  };
  return layer;
}

}  // namespace quillory::lib
