// ScriptedFileChooser: the file panels as a queue of answers.
//
// answer(path) and cancel() queue the next answer; each panel shown takes
// the oldest one, and an empty queue answers cancel. Every panel asked for
// is recorded. Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_chooser.h"

namespace quillory::fakes {

class ScriptedFileChooser final : public platform::FileChooser {
 public:
  struct Request {
    bool save = false;
    std::string title;
    std::string default_name;  // save panels only
    std::vector<platform::FileFilter> filters;
  };

  void answer(std::string path) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(std::move(path));
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(std::nullopt);
  }

  [[nodiscard]] std::optional<std::string> choose_file_to_open(
      const std::string& title, const std::vector<platform::FileFilter>& filters) override {
    return next({false, title, {}, filters});
  }
  [[nodiscard]] std::optional<std::string> choose_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<platform::FileFilter>& filters) override {
    return next({true, title, default_name, filters});
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t pending_answers() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::optional<std::string> next(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<Request> requests_;
};

}  // namespace quillory::fakes
