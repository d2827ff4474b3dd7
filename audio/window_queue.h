// The audio window: a blocking message queue of our own, read by the audio thread, to which
// the devices deliver their notifications and the window posts WM_QUIT.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace corvina {

inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_QUIT = 0x002A;

struct WindowMessage {
  uint32_t message = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
};

class WindowQueue {
 public:
  // Makes the queue accept messages. False when it is already open (the window exists).
  bool Open();
  // Drops every pending message, releases every waiting sender, and refuses later messages.
  void Close();
  bool IsOpen() const;

  // Queues the message and returns at once. False when the queue is closed.
  bool Post(uint32_t message, uint32_t param1, uint32_t param2);
  // Post for a thread that must not wait: false, and nothing queued, when another thread holds
  // the queue for longer than a moment. A closed queue drops the message and returns true.
  bool TryPost(uint32_t message, uint32_t param1, uint32_t param2);
  // Queues the message and waits until the reader has handled it (its next Get or the close).
  // False when the queue is closed, or was closed before the message was handled.
  bool Send(uint32_t message, uint32_t param1, uint32_t param2);

  // For the reader: marks the message taken last as handled, then waits for the next one.
  // Returns false for WM_QUIT and when the queue is closed.
  bool Get(WindowMessage& out);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  struct Entry {
    WindowMessage message;
    uint64_t serial;
  };
  std::deque<Entry> queue_;
  bool open_ = false;
  uint64_t nextSerial_ = 1;
  uint64_t handledSerial_ = 0;  // every message up to this serial has been handled
  uint64_t takenSerial_ = 0;    // the message the reader is handling now
  uint64_t closedSerial_ = 0;   // messages up to this serial were dropped or released by a close
};

}  // namespace corvina
