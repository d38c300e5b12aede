#include "platform/linux/fprintd_biometrics.h"

#include <gio/gio.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/linux/fprintd_bus.h"
#include "platform/linux/fprintd_replies.h"
#include "platform/linux/glib_handles.h"
#include "platform/result.h"

namespace quillory::platform::linux_backend {
namespace {

namespace code = biometric_code;

constexpr const char* kManagerPath = "/net/reactivated/Fprint/Manager";
constexpr const char* kManagerInterface = "net.reactivated.Fprint.Manager";
constexpr const char* kDeviceInterface = "net.reactivated.Fprint.Device";
// The empty user name stands for the user the caller runs as; naming any
// other user would need a permission we do not have.
constexpr const char* kCurrentUser = "";
constexpr const char* kAnyFinger = "any";
// GDBus's own default: Claim may first have to open the reader.
constexpr int kCallTimeoutMs = 25'000;
// Stopping and releasing are quick; a service that does not answer them in
// this time gets the claim back when our connection closes.
constexpr int kCleanUpTimeoutMs = 5'000;

// A failed call: the D-Bus error name (empty for a local failure) and
// whether our own cancellation ended it.
struct CallFailure {
  std::string error_name;
  bool cancelled = false;
};

CallFailure failure_of(const GError* error) {
  CallFailure failure;
  if (error == nullptr) return failure;
  failure.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE;
  GCharPtr name(g_dbus_error_get_remote_error(error));
  if (name) failure.error_name = name.get();
  return failure;
}

PromptReply reply_for(const CallFailure& failure, FprintdStep step) {
  if (failure.cancelled) return {false, code::kAppCancel};
  return fprintd_reply_for_error(failure.error_name, step);
}

Result<PrivateBus, CallFailure> open_bus(const std::string& address, GCancellable* cancellable) {
  ErrorSlot error;
  PrivateBus bus = open_private_bus(address, cancellable, error);
  if (!bus) return err(failure_of(error.get()));
  return bus;
}

// One method call to fprintd. `parameters` may be floating (it is consumed).
Result<GVariantPtr, CallFailure> call(GDBusConnection* bus, const std::string& path, const char* interface,
                                      const char* method, GVariant* parameters,
                                      const GVariantType* reply_type, GCancellable* cancellable,
                                      int timeout_ms) {
  ErrorSlot error;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kFprintdServiceName, path.c_str(), interface, method, parameters,
                                  reply_type, G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancellable, error.out());
  if (reply == nullptr) return err(failure_of(error.get()));
  return GVariantPtr(reply);
}

// The default reader's object path, provided the current user has a finger
// enrolled on it.
Result<std::string, PromptReply> find_reader(GDBusConnection* bus, GCancellable* cancellable) {
  auto device = call(bus, kManagerPath, kManagerInterface, "GetDefaultDevice", nullptr, G_VARIANT_TYPE("(o)"),
                     cancellable, kCallTimeoutMs);
  if (!device) return err(reply_for(device.error(), FprintdStep::kLookUp));
  const gchar* device_path = nullptr;
  g_variant_get(device->get(), "(&o)", &device_path);
  std::string reader = device_path;

  auto fingers =
      call(bus, reader, kDeviceInterface, "ListEnrolledFingers", g_variant_new("(s)", kCurrentUser),
           G_VARIANT_TYPE("(as)"), cancellable, kCallTimeoutMs);
  if (!fingers) return err(reply_for(fingers.error(), FprintdStep::kLookUp));
  GVariantPtr names(g_variant_get_child_value(fingers->get(), 0));
  // Older services answer an empty list where newer ones report NoEnrolledPrints.
  if (g_variant_n_children(names.get()) == 0) return err(PromptReply{false, code::kBiometryNotEnrolled});
  return reader;
}

// What the signals of one verification have told us so far. Touched only on
// the prompt's thread (the signals are dispatched in its context); shared
// with the subscriptions so that a callback still queued when we unsubscribe
// finds it alive.
struct Verification {
  std::optional<PromptReply> reply;
  bool service_gone = false;
  bool timed_out = false;
};
using SharedVerification = std::shared_ptr<Verification>;

gpointer share(const SharedVerification& state) {
  return new SharedVerification(state);
}
void release_share(gpointer data) {
  delete static_cast<SharedVerification*>(data);
}
Verification& shared_state(gpointer data) {
  return **static_cast<SharedVerification*>(data);
}

void on_verify_status(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  Verification& state = shared_state(data);
  if (state.reply || g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)")) == FALSE) return;
  const gchar* result = nullptr;
  gboolean done = FALSE;
  g_variant_get(parameters, "(&sb)", &result, &done);
  state.reply = fprintd_reply_for_status(result, done != FALSE);
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")) == FALSE) return;
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (new_owner[0] == '\0') shared_state(data).service_gone = true;
}

gboolean on_limit(gpointer data) {
  shared_state(data).timed_out = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

class FprintdBiometrics::Prompt {
 public:
  Prompt(const Options& options, Reply reply)
      : options_(options),
        reply_(std::move(reply)),
        context_(g_main_context_new()),
        cancellable_(g_cancellable_new()) {}
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;
  ~Prompt() {
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // Ends the prompt early: a blocking call returns at once, the wait for a
  // finger wakes up.
  void cancel() {
    g_cancellable_cancel(cancellable_.get());
    g_main_context_wakeup(context_.get());
  }
  [[nodiscard]] bool finished() const noexcept { return finished_.load(); }

 private:
  void run() {
    g_main_context_push_thread_default(context_.get());
    const PromptReply reply = converse();
    g_main_context_pop_thread_default(context_.get());
    Reply deliver = std::move(reply_);
    deliver(reply.success, reply.code);
    finished_.store(true);
  }

  PromptReply converse() {
    GCancellable* cancellable = cancellable_.get();
    auto bus = open_bus(options_.bus_address, cancellable);
    if (!bus) return reply_for(bus.error(), FprintdStep::kLookUp);
    auto reader = find_reader(bus->get(), cancellable);
    if (!reader) return reader.error();
    auto claimed = call(bus->get(), *reader, kDeviceInterface, "Claim", g_variant_new("(s)", kCurrentUser),
                        nullptr, cancellable, kCallTimeoutMs);
    if (!claimed) {
      // Cancelled while the claim was on its way: the service may hold it for
      // us all the same, and the next prompt needs the reader free.
      if (claimed.error().cancelled) {
        (void)call(bus->get(), *reader, kDeviceInterface, "Release", nullptr, nullptr, nullptr,
                   kCleanUpTimeoutMs);
      }
      return reply_for(claimed.error(), FprintdStep::kClaim);
    }
    return verify_claimed(bus->get(), *reader);
  }

  // Runs one verification on a reader we hold, then gives the reader back.
  PromptReply verify_claimed(GDBusConnection* bus, const std::string& reader) {
    GCancellable* cancellable = cancellable_.get();
    auto state = std::make_shared<Verification>();
    // Subscribed before VerifyStart, so no status can slip past us.
    const guint status_subscription = g_dbus_connection_signal_subscribe(
        bus, kFprintdServiceName, kDeviceInterface, "VerifyStatus", reader.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_verify_status, share(state), release_share);
    const guint owner_subscription = g_dbus_connection_signal_subscribe(
        bus, kDbusBusName, kDbusBusName, "NameOwnerChanged", kDbusBusPath, kFprintdServiceName,
        G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, share(state), release_share);

    PromptReply reply;
    auto started = call(bus, reader, kDeviceInterface, "VerifyStart", g_variant_new("(s)", kAnyFinger),
                        nullptr, cancellable, kCallTimeoutMs);
    if (!started) {
      reply = reply_for(started.error(), FprintdStep::kClaim);
    } else {
      GSource* limit = g_timeout_source_new(static_cast<guint>(options_.verify_limit.count()));
      g_source_set_callback(limit, on_limit, share(state), release_share);
      g_source_attach(limit, context_.get());
      while (!state->reply && !state->service_gone && !state->timed_out &&
             g_cancellable_is_cancelled(cancellable) == FALSE) {
        g_main_context_iteration(context_.get(), TRUE);
      }
      g_source_destroy(limit);
      g_source_unref(limit);
      if (state->reply) {
        reply = *state->reply;
      } else if (g_cancellable_is_cancelled(cancellable) != FALSE) {
        reply = {false, code::kAppCancel};
      } else {
        reply = {false, std::nullopt};  // the service left, or no finger came in time
      }
    }
    g_dbus_connection_signal_unsubscribe(bus, status_subscription);
    g_dbus_connection_signal_unsubscribe(bus, owner_subscription);

    // Give the reader back whatever happened. Not to a service that left the
    // bus: the call could start a new one, which holds no claim of ours.
    if (!state->service_gone) {
      // A VerifyStart cancelled on its way may have started all the same.
      if (started || started.error().cancelled) {
        (void)call(bus, reader, kDeviceInterface, "VerifyStop", nullptr, nullptr, nullptr, kCleanUpTimeoutMs);
      }
      (void)call(bus, reader, kDeviceInterface, "Release", nullptr, nullptr, nullptr, kCleanUpTimeoutMs);
    }
    // Let anything still queued for the subscriptions run and let go of the state.
    while (g_main_context_iteration(context_.get(), FALSE) != FALSE) {
    }
    return reply;
  }

  const Options options_;
  Reply reply_;
  GMainContextPtr context_;
  GObjectPtr<GCancellable> cancellable_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

FprintdBiometrics::FprintdBiometrics(Options options) : options_(std::move(options)) {}

FprintdBiometrics::~FprintdBiometrics() {
  std::vector<std::unique_ptr<Prompt>> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(prompts_);
  }
  for (const auto& prompt : open) prompt->cancel();
  open.clear();  // each Prompt joins its thread
}

void FprintdBiometrics::end_open_prompts() {
  std::lock_guard lock(mutex_);
  // Each prompt's thread stops its verification, releases the reader and
  // replies; the finished prompts are joined by the next evaluate() or the
  // destructor, never here.
  for (const auto& prompt : prompts_) prompt->cancel();
}

bool FprintdBiometrics::can_evaluate() {
  auto bus = open_bus(options_.bus_address, nullptr);
  if (!bus) return false;
  return find_reader(bus->get(), nullptr).ok();
}

void FprintdBiometrics::evaluate(const std::string& /*reason*/, const Cancelled& cancelled, Reply reply) {
  // Declared before the lock, so finished prompts are joined after it is released.
  std::vector<std::unique_ptr<Prompt>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto& prompt : prompts_) {
      if (prompt->finished()) finished.push_back(std::move(prompt));
    }
    std::erase(prompts_, nullptr);
    // Under the mutex that end_open_prompts() takes: a lock counted before
    // this look is seen here, one counted after it finds the prompt open.
    if (!cancelled || !cancelled()) {
      auto prompt = std::make_unique<Prompt>(options_, std::move(reply));
      prompt->start();
      prompts_.push_back(std::move(prompt));
      return;
    }
  }
  // No prompt: the reader is never claimed. Answered here, holding no lock.
  reply(false, code::kAppCancel);
}

}  // namespace quillory::platform::linux_backend
