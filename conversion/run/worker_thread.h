// The one thread a run may have beside its caller's: it takes one job at a
// time and is joined before the run returns, so that callers still see one
// synchronous call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace poiwerk::detail {

// Jobs are started and waited for by one thread, the owner's; the worker
// runs one at a time. What a job touches belongs to it from Start until the
// Wait after it returns (the mutex hands it over both ways).
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Lets a job under way end, then the thread; what it threw is dropped.
  ~WorkerThread();

  // Starts the thread; false where none can be had, or the build gives a
  // run none (then nothing runs on it).
  bool Launch();

  // Starts `job` on the worker; the job before it must have been waited for.
  void Start(std::function<void()> job);
  // Waits until the job under way is done; rethrows what it threw.
  void Wait();
  // The same, dropping what it threw: for a caller that is failing already.
  void WaitQuietly() noexcept;

 private:
  void Loop();
  // Before either side sleeps on the condition, it watches `busy_` for a
  // short while: a job of the run lasts a few hundred microseconds, and a
  // thread woken from sleep takes tens of them to run again, on each
  // hand-over of every block. A side whose watch ended in vain watches
  // again only after as many hand-overs as it has watched in vain in a row
  // (doubled each time): where the two threads share one processor, the
  // other cannot run while it watches.
  struct Watch {
    unsigned skip = 0;    // hand-overs left before the next watch
    unsigned missed = 0;  // watches in vain in a row
  };
  void SpinWhile(bool busy, Watch& watch) const noexcept;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  // Changed under the mutex only; read without it while spinning.
  std::atomic<bool> busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  Watch owner_watch_;   // the owner's thread's alone
  Watch worker_watch_;  // the worker's alone
  std::thread thread_;
};

}  // namespace poiwerk::detail
