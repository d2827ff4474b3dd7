// Event semaphores and threads with a given stack size and priority.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace corvina {

// An event that stays posted until it is reset; waiters return once it is posted.
class EventSemaphore {
 public:
  void Reset();
  void Post();
  void Wait();
  // False when the time ran out before the event was posted.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool IsPosted() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool posted_ = false;
};

// A joinable thread started with at least `stackBytes` of stack.
class Thread {
 public:
  Thread() = default;
  ~Thread();  // joins a thread that is still joinable
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the thread could not be started.
  bool Start(size_t stackBytes, std::function<void()> body);
  bool Joinable() const { return started_; }
  void Join();

 private:
  static void* Run(void* self);
  pthread_t thread_{};
  bool started_ = false;
  std::function<void()> body_;
};

// Asks for time-critical scheduling for the calling thread (real-time, or failing that a
// lower nice value); carries on silently when the system refuses.
void RaiseThreadPriority();

}  // namespace corvina
