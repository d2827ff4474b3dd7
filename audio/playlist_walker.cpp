#include "audio/playlist_walker.h"

#include <algorithm>

#include "audio/mci.h"
#include "engine/engine_state.h"

namespace corvina {

void PlaylistWalker::Start(const PlaylistInstruction* playlist) {
  playlist_ = playlist;
  Rewind();
}

void PlaylistWalker::Rewind() {
  next_ = 0;
  dataDone_ = 0;
}

PlaylistWalker::Step PlaylistWalker::Next(uint32_t maxBytes) {
  Step step;
  step.instruction = next_;
  if (playlist_ == nullptr || next_ >= DEVICE_PLAYLIST_LENGTH) {
    step.kind = Kind::kExit;
    return step;
  }
  const PlaylistEntry in = playlist_[next_].Load();
  switch (in.Opcode) {
    case DATA_OPERATION: {
      step.kind = Kind::kData;
      // Never more than the buffer holds; a buffer never filled plays nothing.
      uint32_t length = 0;
      if (in.Operand1 != 0 && in.Operand2 != 0xFFFFFFFFu && in.Operand3 < AUDIO_BUFFER_SIZE) {
        length = std::min(in.Operand2, AUDIO_BUFFER_SIZE - in.Operand3);
      }
      if (dataDone_ < length) {
        step.count = std::min(length - dataDone_, maxBytes);
        step.bytes = reinterpret_cast<const uint8_t*>(in.Operand1) + in.Operand3 + dataDone_;
        dataDone_ += step.count;
      }
      if (dataDone_ >= length) {
        ++next_;
        dataDone_ = 0;
      }
      break;
    }
    case MESSAGE_OPERATION:
      step.kind = Kind::kMessage;
      step.value = in.Operand2;
      ++next_;
      break;
    case BRANCH_OPERATION:
      step.kind = Kind::kBranch;
      step.value = in.Operand2;
      next_ = in.Operand2;
      dataDone_ = 0;
      break;
    case EXIT_OPERATION:
      step.kind = Kind::kExit;
      break;
    default:  // no other operation is used; step over it
      ++next_;
      break;
  }
  return step;
}

}  // namespace corvina
