/*
 * Defines the shared flags and semaphores. Reset clears every flag except RefillBlocked, which
 * goes back to 1.
 */
#include "core/player_flags.h"

namespace corvina {

PlayerFlags Flags;
PlayerSync Sync;

void PlayerFlags::Reset() {
  PlayerActive = 0;
  StopPressed = 0;
  Stopping = 0;
  SkipForward = 0;
  SkipBack = 0;
  ScanMode = 0;
  RefillBlocked = 1;
  DisplayQuit = 0;
}

}  // namespace corvina
