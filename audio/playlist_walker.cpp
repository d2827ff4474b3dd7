#include "audio/playlist_walker.h"

#include <algorithm>

#include "audio/mci.h"
#include "engine/engine_state.h"

namespace corvina {

void PlaylistWalker::Start(PlaylistInstruction* playlist) {
  playlist_ = playlist;
  Rewind();
}

void PlaylistWalker::Rewind() {
  next_ = 0;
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
      // Never more than the buffer holds; a buffer never filled plays nothing.
      const uint32_t size = in.Operand1 != 0 && in.Operand2 != NEVER_FILLED
                                ? std::min(in.Operand2, AUDIO_BUFFER_SIZE)
                                : 0;
      if (size == 0) {
        step.kind = Kind::kData;
        ++next_;
        break;
      }
      // Played to its end and not refilled since: the refills are behind. Wait here, so that
      // the music goes on from this buffer once it is refilled.
      if (in.Operand3 >= size) {
        step.kind = Kind::kWaiting;
        break;
      }
      step.kind = Kind::kData;
      step.count = std::min(size - in.Operand3, maxBytes);
      step.bytes = reinterpret_cast<const uint8_t*>(in.Operand1) + in.Operand3;
      playlist_[next_].SetOperand3(in.Operand3 + step.count);
      if (in.Operand3 + step.count == size) ++next_;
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
