// Walks a device playlist the way a wave-audio device plays it: DATA hands on the bytes of its
// buffer, MESSAGE delivers its value, BRANCH continues at its target, EXIT (or running off the
// end of the playlist) completes the play. Every device that plays a playlist walks it with
// this one class; the device decides what a step means for it (sound, a record, a message).
//
// Operand3 of a DATA instruction counts the bytes of its buffer already handed on: the walker
// advances it, the refill sets it back to 0. A DATA instruction met again while its count is
// still at the end (played, not refilled yet) is waited at, not skipped: music is delayed when
// the refills fall behind, never dropped.
#pragma once

#include <cstdint>

#include "audio/playlist.h"

namespace corvina {

class PlaylistWalker {
 public:
  enum class Kind { kData, kWaiting, kMessage, kBranch, kExit, kOther };
  struct Step {
    Kind kind = Kind::kOther;
    uint32_t instruction = 0;        // index of the instruction executed
    const uint8_t* bytes = nullptr;  // kData: the bytes handed on
    uint32_t count = 0;              // kData: how many (0 for a buffer never filled)
    uint32_t value = 0;              // kMessage: the value delivered; kBranch: the target
  };

  // Walks `playlist` (DEVICE_PLAYLIST_LENGTH instructions) from its first instruction.
  void Start(PlaylistInstruction* playlist);
  // Back to the first instruction.
  void Rewind();
  // Executes the instruction at the walker's position. A DATA instruction hands on at most
  // `maxBytes` bytes per call, from where the last call stopped; the call that hands on its last
  // bytes (or finds none to hand on) moves past it. kWaiting: the DATA instruction's buffer has
  // been played and not refilled; nothing was done.
  Step Next(uint32_t maxBytes);
  uint32_t Position() const { return next_; }

 private:
  PlaylistInstruction* playlist_ = nullptr;
  uint32_t next_ = 0;  // index of the next instruction
};

}  // namespace corvina
