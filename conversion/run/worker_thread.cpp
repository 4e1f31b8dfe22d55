// The run's worker thread.
#include "run/worker_thread.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#define POIWERK_PAUSE() _mm_pause()
#else
#define POIWERK_PAUSE() ((void)0)
#endif

namespace poiwerk::detail {
namespace {

// Whether this build gives a run a worker thread at all (the CMake option
// POIWERK_WORKER_THREAD); without, every run has the caller's thread alone.
#ifndef POIWERK_WORKER_THREAD
#define POIWERK_WORKER_THREAD 1
#endif
constexpr bool kWorkerThreadBuilt = POIWERK_WORKER_THREAD != 0;

// How long a side watches for the other before it sleeps, and the most
// hand-overs it lets pass without watching.
constexpr std::chrono::microseconds kSpinTime{200};
constexpr unsigned kMostSkipped = 255;

}  // namespace

WorkerThread::~WorkerThread() {
  if (!thread_.joinable()) return;
  WaitQuietly();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WorkerThread::Launch() {
  if (!kWorkerThreadBuilt) return false;
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    return false;  // no thread to be had (a limit of the system): the caller's alone
  }
  return true;
}

void WorkerThread::Start(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void WorkerThread::SpinWhile(bool busy, Watch& watch) const noexcept {
  if (watch.skip > 0) {
    --watch.skip;
    return;
  }
  // The other side done already tells nothing of whether watching helps.
  if (busy_.load(std::memory_order_acquire) != busy) return;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      POIWERK_PAUSE();
      if (busy_.load(std::memory_order_acquire) != busy) {
        watch.missed = 0;  // it came while this side watched
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  watch.missed = std::min(2 * watch.missed + 1, kMostSkipped);
  watch.skip = watch.missed;
}

void WorkerThread::Wait() {
  SpinWhile(true, owner_watch_);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void WorkerThread::WaitQuietly() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  error_ = nullptr;
}

void WorkerThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!busy_ && !stop_) {
      lock.unlock();
      SpinWhile(false, worker_watch_);
      lock.lock();
    }
    changed_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;  // stopped with no job left
    std::function<void()> job = std::move(job_);
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    job = nullptr;  // what the job held goes before the owner hears it is done
    lock.lock();
    error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace poiwerk::detail
