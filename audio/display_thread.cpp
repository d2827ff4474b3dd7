#include "audio/display_thread.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "audio/device_state.h"
#include "core/main_dialog.h"
#include "core/player_flags.h"
#include "core/sync.h"
#include "engine/engine_state.h"

namespace corvina {

DisplayState Display;

void DisplayState::Reset() {
  DisplayUpdates = 0;
}

namespace {
std::mutex gThreadLock;  // guards gThread
Thread gThread;
std::atomic<bool> gRunning{false};
}  // namespace

void DisplayThread() {
  RaiseThreadPriority();
  Display.DisplayUpdates = 0;
  Sync.DisplaySem.Wait();

  uint32_t slot = 0;       // where the last pass found its record
  int64_t lastOrder = -1;  // the order number sent last, -1 for none
  for (;;) {
    if (Flags.DisplayQuit != 0) return;
    Sync.DisplaySem.Reset();
    Sync.DisplaySem.Wait();

    // A new song resets the count during its prefill, possibly while this pass runs; the pass
    // then leaves it at 0 (compare-exchange below) so the next pass starts clean.
    uint32_t updates = Display.DisplayUpdates;
    if (updates == 0) {
      slot = 0;
      lastOrder = -1;
    }
    // The first record at or after the played position, searching on from the last one found.
    const uint32_t played = Device.PlayedPosition;
    bool found = false;
    for (uint32_t looked = 0;; ++looked) {
      if (Engine.PositionRing[slot].OutputPosition >= played) {
        found = true;
        break;
      }
      if (looked == POSITION_RING_SIZE) break;
      slot = (slot + 1) % POSITION_RING_SIZE;
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(DISPLAY_IDLE_SLEEP_MS));
    Display.DisplayUpdates.compare_exchange_strong(updates, updates + 1);

    const PositionRecord& record = Engine.PositionRing[slot];
    const uint32_t order = record.OrderIndex;
    const uint32_t mask = record.ChannelMask;
    if (order != lastOrder) {
      SendToMainDialog(UM_POSITION, order, Engine.SongLength - 1);
      lastOrder = order;
    }
    SendToMainDialog(UM_CHANNELS, mask, 0);
  }
}

bool StartDisplayThread() {
  std::lock_guard lock(gThreadLock);
  gThread.Join();
  gRunning = true;
  const bool started = gThread.Start(DISPLAY_THREAD_STACK, [] {
    DisplayThread();
    gRunning = false;
  });
  if (!started) gRunning = false;
  return started;
}

void JoinDisplayThread() {
  std::lock_guard lock(gThreadLock);
  // A post that lands between the loop's quit check and its reset is lost; post until it ends.
  while (gRunning) {
    Sync.DisplaySem.Post();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  gThread.Join();
}

}  // namespace corvina
