#include "platform/linux/gtk_main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace quillory::platform::linux_backend {

namespace {

struct SyncJob {
  const std::function<void()>& job;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

gboolean run_job(gpointer data) {
  auto* sync = static_cast<SyncJob*>(data);
  sync->job();
  // Notify while holding the mutex: the waiter owns SyncJob and may destroy
  // it as soon as it can take the mutex again.
  std::lock_guard lock(sync->mutex);
  sync->done = true;
  sync->finished.notify_one();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkMainThread::GtkMainThread() : main_thread_(std::this_thread::get_id()) {}

bool GtkMainThread::is_current() const {
  return std::this_thread::get_id() == main_thread_;
}

void GtkMainThread::run_sync(const std::function<void()>& job) {
  if (is_current()) {
    job();
    return;
  }
  SyncJob sync{job, {}, {}, false};
  // An idle source always runs on the thread that iterates the context, the
  // main thread; g_main_context_invoke would run the job right here if the
  // main thread happened not to own the context at this moment.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(source, run_job, &sync, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  std::unique_lock lock(sync.mutex);
  sync.finished.wait(lock, [&] { return sync.done; });
}

}  // namespace quillory::platform::linux_backend
