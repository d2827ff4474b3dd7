// The display thread: each time it is woken it finds the position record of the row being
// heard and sends the main dialog the order number and the channel mask.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvina {

inline constexpr size_t DISPLAY_THREAD_STACK = 8192;
inline constexpr uint32_t DISPLAY_IDLE_SLEEP_MS =
    100;  // a pass that finds no record sleeps this long

struct DisplayState {
  // Passes since the song started; 0 makes the next pass start from a clean state.
  std::atomic<uint32_t> DisplayUpdates{0};
  void Reset();
};
extern DisplayState Display;

// The thread's body: waits on DisplaySem, and after each later post makes one pass that sends
// UM_POSITION (when the order changed) and UM_CHANNELS through SendToMainDialog; ends when it
// finds DisplayQuit set after a wake-up. Sends wait for the main dialog, so whoever waits for
// this thread to end must not be the thread that handles those sends.
void DisplayThread();

// Starts DisplayThread on a thread of its own (stack of at least DISPLAY_THREAD_STACK bytes),
// first joining one that has ended. False when the thread cannot be started.
bool StartDisplayThread();
// Waits until the display thread has ended, posting DisplaySem meanwhile. DisplayQuit must be
// set first.
void JoinDisplayThread();

}  // namespace corvina
