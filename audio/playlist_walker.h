// Walks a device playlist the way a wave-audio device plays it: DATA hands on the bytes of its
// buffer, MESSAGE delivers its value, BRANCH continues at its target, EXIT (or running off the
// end of the playlist) completes the play. Every device that plays a playlist walks it with
// this one class; the device decides what a step means for it (sound, a record, a message).
#pragma once

#include <cstdint>

#include "audio/playlist.h"

namespace corvina {

class PlaylistWalker {
 public:
  enum class Kind { kData, kMessage, kBranch, kExit, kOther };
  struct Step {
    Kind kind = Kind::kOther;
    uint32_t instruction = 0;        // index of the instruction executed
    const uint8_t* bytes = nullptr;  // kData: the bytes handed on
    uint32_t count = 0;              // kData: how many (0 for a buffer never filled)
    uint32_t value = 0;              // kMessage: the value delivered; kBranch: the target
  };

  // Walks `playlist` (DEVICE_PLAYLIST_LENGTH instructions) from its first instruction.
  void Start(const PlaylistInstruction* playlist);
  // Back to the first instruction.
  void Rewind();
  // Executes the instruction at the walker's position. A DATA instruction hands on at most
  // `maxBytes` bytes per call, from where the last call stopped; the call that hands on its last
  // bytes (or finds none to hand on) moves past it.
  Step Next(uint32_t maxBytes);
  uint32_t Position() const { return next_; }

 private:
  const PlaylistInstruction* playlist_ = nullptr;
  uint32_t next_ = 0;      // index of the next instruction
  uint32_t dataDone_ = 0;  // bytes of the current DATA instruction already handed on
};

}  // namespace corvina
