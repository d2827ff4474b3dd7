// The control flags and semaphores through which the window, the player thread, the audio
// thread and the display thread talk. Flags are single words read and written without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/sync.h"

namespace corvina {

struct PlayerFlags {
  std::atomic<uint32_t> PlayerActive{0};   // a song is being set up or played
  std::atomic<uint32_t> StopPressed{0};    // the user pressed Stop
  std::atomic<uint32_t> Stopping{0};       // a stop is under way
  std::atomic<uint32_t> SkipForward{0};    // end the song, go to the next entry
  std::atomic<uint32_t> SkipBack{0};       // end the song, go to the previous entry
  std::atomic<uint32_t> ScanMode{0};       // the scan timer sets SkipForward
  std::atomic<uint32_t> RefillBlocked{1};  // no buffer-done message leads to a refill
  std::atomic<uint32_t> DisplayQuit{0};    // the display thread ends when it finds this set

  void Reset();
};
extern PlayerFlags Flags;

struct PlayerSync {
  std::mutex PlayerMutex;        // keeps refills away from load, set-up and tear-down
  EventSemaphore SongEndSem;     // wakes the player at a song's end
  EventSemaphore AudioReadySem;  // the audio thread's window exists
  EventSemaphore DisplaySem;     // wakes the display thread
};
extern PlayerSync Sync;

}  // namespace corvina
