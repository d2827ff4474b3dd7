/*
 * Implements a manual-reset event over a mutex and condition variable, and a pthread wrapper whose
 * start routine runs a stored std::function. Post sets the flag under the lock and wakes all
 * waiters after releasing it. The flag stays set until Reset, so a Wait after a Post returns at
 * once.
 */
#include "core/sync.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace corvina {

void EventSemaphore::Reset() {
  std::lock_guard lock(mutex_);
  posted_ = false;
}

void EventSemaphore::Post() {
  {
    std::lock_guard lock(mutex_);
    posted_ = true;
  }
  cv_.notify_all();
}

void EventSemaphore::Wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return posted_; });
}

bool EventSemaphore::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return posted_; });
}

bool EventSemaphore::IsPosted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

Thread::~Thread() {
  Join();
}

// A second Start on a running thread does nothing and returns false. Run reaches body_ through
// this, so the Thread object must outlive the thread; the destructor joins for that reason.
bool Thread::Start(size_t stackBytes, std::function<void()> body) {
  if (started_) return false;
  body_ = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack sizes the program asks for are minimums; sanitizers and the C library need more.
  const size_t stack = std::max<size_t>(stackBytes, 256 * 1024);
  pthread_attr_setstacksize(&attr, stack);
  // started_ becomes true only when pthread_create succeeds, so after a failed start Join does
  // nothing.
  started_ = pthread_create(&thread_, &attr, &Thread::Run, this) == 0;
  pthread_attr_destroy(&attr);
  return started_;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

void* Thread::Run(void* self) {
  static_cast<Thread*>(self)->body_();
  return nullptr;
}

void RaiseThreadPriority() {
  sched_param param{};
  // Five above the round-robin minimum, capped at the maximum; with a range of 1..99 the priority
  // is 6.
  param.sched_priority =
      std::min(sched_get_priority_min(SCHED_RR) + 5, sched_get_priority_max(SCHED_RR));
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
  // No real-time rights: a lower nice value for this thread, if allowed.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, tid, -5);
}

}  // namespace corvina
