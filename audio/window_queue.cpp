/*
 * Carries messages from any thread to one reader thread. Post and TryPost return at once, while
 * Send waits until the reader has handled its message. Every entry gets a serial number. Get
 * remembers the serial it took, and the reader's next Get publishes it as handled, which wakes
 * senders whose serial is now covered. Close drops pending entries and marks every serial issued
 * so far as handled and closed, so waiting senders return false. Nothing is accepted until Open.
 */
#include "audio/window_queue.h"

#include <chrono>
#include <thread>

namespace corvina {

bool WindowQueue::Open() {
  std::lock_guard lock(mutex_);
  if (open_) return false;
  open_ = true;
  return true;
}

void WindowQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    queue_.clear();
    // Every serial issued so far, e.g. 1 to 7 when nextSerial_ is 8, counts as closed and handled,
    // so each blocked Send wakes and fails.
    closedSerial_ = nextSerial_ - 1;
    handledSerial_ = closedSerial_;
    // Clears the taken serial so a Get after a reopen cannot move handledSerial_ back to a serial
    // older than the close.
    takenSerial_ = 0;
  }
  cv_.notify_all();
}

bool WindowQueue::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool WindowQueue::Post(uint32_t message, uint32_t param1, uint32_t param2) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    queue_.push_back({{message, param1, param2}, nextSerial_++});
  }
  cv_.notify_all();
  return true;
}

bool WindowQueue::TryPost(uint32_t message, uint32_t param1, uint32_t param2) {
  {
    // Other threads hold the queue for a moment only, unless one was preempted while holding
    // it: try for a moment, then give up rather than wait for that thread.
    std::unique_lock lock(mutex_, std::defer_lock);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (!lock.try_lock()) {
      if (std::chrono::steady_clock::now() >= giveUp) return false;
      std::this_thread::yield();
    }
    if (open_) queue_.push_back({{message, param1, param2}, nextSerial_++});
  }
  cv_.notify_all();
  return true;
}

bool WindowQueue::Send(uint32_t message, uint32_t param1, uint32_t param2) {
  std::unique_lock lock(mutex_);
  if (!open_) return false;
  const uint64_t serial = nextSerial_++;
  queue_.push_back({{message, param1, param2}, serial});
  cv_.notify_all();
  cv_.wait(lock, [&] { return handledSerial_ >= serial; });
  // A Send with serial 5, released by a close when nextSerial_ was 8, sees 5 > 7 fail and returns
  // false.
  return serial > closedSerial_;
}

bool WindowQueue::Get(WindowMessage& out) {
  std::unique_lock lock(mutex_);
  // The previous message is handled once the reader comes back for another, so its sender is woken
  // only now.
  if (takenSerial_ != 0) {
    handledSerial_ = takenSerial_;
    takenSerial_ = 0;
    cv_.notify_all();
  }
  cv_.wait(lock, [&] { return !open_ || !queue_.empty(); });
  if (!open_) return false;
  const Entry entry = queue_.front();
  queue_.pop_front();
  out = entry.message;
  // WM_QUIT is marked handled at once, because a reader that got false may never call Get again.
  if (out.message == WM_QUIT) {
    handledSerial_ = entry.serial;
    cv_.notify_all();
    return false;
  }
  takenSerial_ = entry.serial;
  return true;
}

}  // namespace corvina
