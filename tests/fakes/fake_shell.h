// FakeShell: a headless Shell. It keeps what start-up registers, delivers
// calls to the command handler the way the real shell does (a call the
// handler leaves is refused as "command <name> not found"), and records the
// reply envelopes, the emitted events and the renewals asked after a lock,
// whose "old page gone" callbacks wait until the test ends that page
// (end_old_page).
// run() records the configuration, runs the set-up hook once and returns (or
// fails as scripted).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/call_args_from.h"
#include "platform/shell.h"

namespace quillory::fakes {

class FakeShell final : public platform::Shell {
 public:
  struct Emitted {
    std::string event;
    nlohmann::json payload;
  };

  void set_setup_hook(SetupHook hook) override { setup_hook = std::move(hook); }
  void set_page_load_hook(PageLoadHook hook) override { page_load_hook = std::move(hook); }
  void add_window_event_listener(WindowEventListener listener) override {
    window_listeners.push_back(std::move(listener));
  }
  void set_command_handler(CommandHandler handler) override { command_handler = std::move(handler); }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), payload});
  }
  void renew_page_after_lock(platform::RenewalUrgency urgency,
                             std::function<void()> once_old_page_gone) override {
    std::lock_guard lock(mutex_);
    renewals_after_lock_.push_back(urgency);
    if (once_old_page_gone) waiting_for_old_page_.push_back(std::move(once_old_page_gone));
  }
  [[nodiscard]] Result<void, std::string> run(const platform::ShellConfig& config) override {
    ran_with = config;
    if (run_failure) return err(*run_failure);
    if (setup_hook) setup_hook();
    return {};
  }

  // Delivers one call; answers arriving later (from other threads) are
  // recorded too, in the order they come.
  void call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    platform::Call page_call{name, call_args_from(args), platform::Reply([this](SecureText envelope) {
                               std::lock_guard lock(mutex_);
                               replies_.push_back(nlohmann::json::parse(envelope.view()));
                             })};
    bool taken = command_handler && command_handler(page_call);
    if (!taken) page_call.reply.refuse("command " + name + " not found");
  }

  void load_page() {
    if (!page_load_hook) return;
    page_load_hook(platform::PageLoadPhase::Started);
    page_load_hook(platform::PageLoadPhase::Finished);
  }
  void window_event(platform::WindowEvent event) {
    for (auto& listener : window_listeners) listener(event);
  }

  std::vector<nlohmann::json> replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
  }
  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  int renewals_after_lock() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(renewals_after_lock_.size());
  }
  std::vector<platform::RenewalUrgency> renewal_urgencies() const {
    std::lock_guard lock(mutex_);
    return renewals_after_lock_;
  }
  // The page that was on screen at the locks so far has gone: what waited
  // for that runs, in order.
  void end_old_page() {
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(waiting_for_old_page_);
    }
    for (auto& run : waiting) run();
  }

  SetupHook setup_hook;
  PageLoadHook page_load_hook;
  std::vector<WindowEventListener> window_listeners;
  CommandHandler command_handler;
  std::optional<platform::ShellConfig> ran_with;
  std::optional<std::string> run_failure;

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> replies_;
  std::vector<Emitted> emitted_;
  std::vector<platform::RenewalUrgency> renewals_after_lock_;
  std::vector<std::function<void()>> waiting_for_old_page_;
};

}  // namespace quillory::fakes
