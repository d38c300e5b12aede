// FakeKeychain: generic-password items in memory, with the status semantics
// of the keychain services.
//
// An item's identity is its account and its store (login keychain, or the
// data-protection keychain when the query asks for it). A query matches an
// item of the same identity whose label and access group equal the query's,
// where the query gives them. copy of none, update of none and remove of none
// answer kItemNotFound; add of an existing identity answers kDuplicateItem.
//
// Test controls: lock the whole keychain, as a locked keyring, and choose
// the answer to the request to unlock it; refuse the protected store with a status; say whether a
// biometric access control can be made (no, by default, as on Linux); fail the n-th next call of one
// operation with a chosen status; hold the next call of one operation until
// released (for concurrency tests); a hook that sees every call before it
// runs; the stored items and a log of every call with its status.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/keychain.h"
#include "platform/secure_bytes.h"

namespace quillory::fakes {

class FakeKeychain final : public platform::Keychain {
 public:
  enum class Op { Copy, Add, Update, Remove, UnlockForChange };

  struct Item {
    std::string account;
    bool data_protection = false;
    std::optional<std::string> label;
    std::optional<std::string> access_group;
    bool biometry_access_control = false;
    bool not_synchronizable = false;
    SecureBytes data;
  };

  struct CallRecord {
    Op op;
    platform::KeychainQuery query;
    platform::KeychainStatus status;
  };

  [[nodiscard]] Result<SecureBytes, platform::KeychainStatus> copy_data(
      const platform::KeychainQuery& query) override {
    enter(Op::Copy, query);
    std::lock_guard lock(mutex_);
    platform::KeychainStatus s = precheck(Op::Copy, query);
    if (s == kOk) {
      auto it = find(query);
      if (it == items_.end()) {
        s = platform::keychain_status::kItemNotFound;
      } else {
        log_.push_back({Op::Copy, query, kOk});
        return it->second.data;
      }
    }
    log_.push_back({Op::Copy, query, s});
    return err(s);
  }

  [[nodiscard]] platform::KeychainStatus add(const platform::KeychainQuery& query,
                                             std::span<const std::uint8_t> data) override {
    enter(Op::Add, query);
    std::lock_guard lock(mutex_);
    platform::KeychainStatus s = precheck(Op::Add, query);
    if (s == kOk) {
      const Key key{query.account, query.data_protection};
      if (items_.count(key) != 0) {
        s = platform::keychain_status::kDuplicateItem;
      } else {
        items_.emplace(key, Item{query.account, query.data_protection, query.label, query.access_group,
                                 query.biometry_access_control, query.not_synchronizable,
                                 SecureBytes(data.begin(), data.end())});
      }
    }
    log_.push_back({Op::Add, query, s});
    return s;
  }

  [[nodiscard]] platform::KeychainStatus update(const platform::KeychainQuery& query,
                                                std::span<const std::uint8_t> data) override {
    enter(Op::Update, query);
    std::lock_guard lock(mutex_);
    platform::KeychainStatus s = precheck(Op::Update, query);
    if (s == kOk) {
      auto it = find(query);
      if (it == items_.end()) {
        s = platform::keychain_status::kItemNotFound;
      } else {
        it->second.data.assign(data.begin(), data.end());
      }
    }
    log_.push_back({Op::Update, query, s});
    return s;
  }

  [[nodiscard]] platform::KeychainStatus remove(const platform::KeychainQuery& query) override {
    enter(Op::Remove, query);
    std::lock_guard lock(mutex_);
    platform::KeychainStatus s = precheck(Op::Remove, query);
    if (s == kOk) {
      auto it = find(query);
      if (it == items_.end()) {
        s = platform::keychain_status::kItemNotFound;
      } else {
        items_.erase(it);
      }
    }
    log_.push_back({Op::Remove, query, s});
    return s;
  }

  [[nodiscard]] platform::KeychainStatus unlock_for_change(const platform::KeychainQuery& query) override {
    enter(Op::UnlockForChange, query);
    std::lock_guard lock(mutex_);
    platform::KeychainStatus s = precheck(Op::UnlockForChange, query);
    if (s == kOk && locked_) {
      ++unlock_requests_;
      s = unlock_answer_;
      if (s == kOk) locked_ = false;
    }
    log_.push_back({Op::UnlockForChange, query, s});
    return s;
  }

  [[nodiscard]] bool can_create_biometry_access_control() override {
    std::lock_guard lock(mutex_);
    return biometry_available_;
  }

  // --- Test side ---

  // Locks the whole keychain, as a locked keyring is: every call on an item
  // answers kAuthFailed (and changes nothing) until unlock_for_change
  // answers kSuccess, which it does with `answer` (the user's reply to the
  // keyring's password request).
  void lock_keychain(platform::KeychainStatus answer = platform::keychain_status::kSuccess) {
    std::lock_guard lock(mutex_);
    locked_ = true;
    unlock_answer_ = answer;
  }
  [[nodiscard]] bool keychain_locked() const {
    std::lock_guard lock(mutex_);
    return locked_;
  }
  // How often the user was asked to unlock (calls that found it locked).
  [[nodiscard]] unsigned unlock_requests() const {
    std::lock_guard lock(mutex_);
    return unlock_requests_;
  }

  void set_biometry_access_control(bool available) {
    std::lock_guard lock(mutex_);
    biometry_available_ = available;
  }
  // Every call on the data-protection store answers `status` (the access
  // group not granted, no such store on this machine); nullopt accepts again.
  void refuse_data_protection(
      std::optional<platform::KeychainStatus> status = platform::keychain_status::kMissingEntitlement) {
    std::lock_guard lock(mutex_);
    refuse_protected_ = status;
  }
  // The n-th call of `op` from now on (1 = the next one) answers `status`
  // and changes nothing.
  void fail_call(Op op, unsigned nth, platform::KeychainStatus status) {
    std::lock_guard lock(mutex_);
    failures_.push_back({op, counts_[op] + nth, status});
  }

  // The next call of `op` blocks when it arrives, before it runs, until
  // release(). wait_until_held() waits for such a call to arrive.
  void hold(Op op) {
    std::lock_guard lock(gate_mutex_);
    hold_op_ = op;
    released_ = false;
  }
  [[nodiscard]] bool wait_until_held(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(gate_mutex_);
    return gate_cv_.wait_for(lock, timeout, [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(gate_mutex_);
    released_ = true;
    gate_cv_.notify_all();
  }

  // Called at the start of every call, on the caller's thread, with no lock
  // of the fake held.
  void set_hook(std::function<void(Op, const platform::KeychainQuery&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  // Puts an item in place directly, replacing one of the same identity.
  // Protected items need the access group that the protected query names,
  // or that query does not find them.
  void put(std::string account, bool data_protection, SecureBytes data, std::optional<std::string> label = {},
           std::optional<std::string> access_group = {}) {
    std::lock_guard lock(mutex_);
    Key key{account, data_protection};
    items_[key] =
        Item{std::move(account), data_protection, std::move(label), std::move(access_group), false, true,
             std::move(data)};
  }
  [[nodiscard]] std::optional<Item> item(const std::string& account, bool data_protection = false) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(Key{account, data_protection});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  [[nodiscard]] std::vector<Item> items() const {
    std::lock_guard lock(mutex_);
    std::vector<Item> out;
    for (const auto& [key, item] : items_) out.push_back(item);
    return out;
  }
  [[nodiscard]] std::vector<CallRecord> calls() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  static constexpr platform::KeychainStatus kOk = platform::keychain_status::kSuccess;
  using Key = std::pair<std::string, bool>;  // account, data-protection store

  struct Failure {
    Op op;
    unsigned at;
    platform::KeychainStatus status;
  };

  void enter(Op op, const platform::KeychainQuery& query) {
    std::function<void(Op, const platform::KeychainQuery&)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(op, query);
    std::unique_lock lock(gate_mutex_);
    if (hold_op_ != op) return;
    hold_op_.reset();
    held_ = true;
    gate_cv_.notify_all();
    gate_cv_.wait(lock, [this] { return released_; });
    held_ = false;
  }

  // Counts the call; an injected failure or a refused store answers first.
  platform::KeychainStatus precheck(Op op, const platform::KeychainQuery& query) {
    const unsigned n = ++counts_[op];
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->op == op && it->at == n) {
        const platform::KeychainStatus s = it->status;
        failures_.erase(it);
        return s;
      }
    }
    if (query.data_protection && refuse_protected_) return *refuse_protected_;
    if (locked_ && op != Op::UnlockForChange) return platform::keychain_status::kAuthFailed;
    return kOk;
  }

  std::map<Key, Item>::iterator find(const platform::KeychainQuery& query) {
    auto it = items_.find(Key{query.account, query.data_protection});
    if (it == items_.end()) return it;
    const Item& item = it->second;
    if (query.label && item.label != query.label) return items_.end();
    if (query.access_group && item.access_group != query.access_group) return items_.end();
    return it;
  }

  mutable std::mutex mutex_;
  std::map<Key, Item> items_;
  std::vector<CallRecord> log_;
  std::map<Op, unsigned> counts_;
  std::vector<Failure> failures_;
  std::optional<platform::KeychainStatus> refuse_protected_;
  bool biometry_available_ = false;
  bool locked_ = false;
  unsigned unlock_requests_ = 0;
  platform::KeychainStatus unlock_answer_ =
      kOk;  // like the Linux backend: legacy mode unless a test says otherwise
  std::function<void(Op, const platform::KeychainQuery&)> hook_;

  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  std::optional<Op> hold_op_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace quillory::fakes
