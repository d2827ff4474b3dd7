// The device playlist: the instructions the wave-audio device walks while it plays. The device
// reads them (and counts its progress through a buffer in Operand3) on a thread of its own while
// the refill and the stop request rewrite them, so every field is atomic. Opcode and Operand2 share
// one word, so a DATA length is rewritten only while the instruction is still DATA.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvina {

inline constexpr uint32_t DATA_OPERATION = 0;
inline constexpr uint32_t BRANCH_OPERATION = 1;
inline constexpr uint32_t EXIT_OPERATION = 5;
inline constexpr uint32_t MESSAGE_OPERATION = 7;
inline constexpr uint32_t NEVER_FILLED = 0xFFFFFFFF;  // DATA length of a buffer not rendered yet

// A consistent copy of one instruction.
struct PlaylistEntry {
  uint32_t Opcode = 0;
  uintptr_t Operand1 = 0;  // DATA: address of the buffer
  uint32_t Operand2 = 0;   // DATA: bytes; BRANCH: target index; MESSAGE: the value delivered
  uint32_t Operand3 = 0;   // DATA: bytes of the buffer played since it was last filled
};

class PlaylistInstruction {
 public:
  uint32_t Opcode() const { return static_cast<uint32_t>(word_.load() & 0xFFFFFFFFu); }
  uint32_t Operand2() const { return static_cast<uint32_t>(word_.load() >> 32); }
  uintptr_t Operand1() const { return operand1_.load(); }
  uint32_t Operand3() const { return operand3_.load(); }
  // Opcode and Operand2 from one read, the other operands read after it.
  PlaylistEntry Load() const;

  // Rewrites the whole instruction: Opcode and Operand2 first, in one store.
  void Set(uint32_t opcode, uintptr_t operand1, uint32_t operand2, uint32_t operand3);
  // Sets Operand2 only while the opcode is `opcode`; false when it is not (any more).
  bool SetOperand2If(uint32_t opcode, uint32_t operand2);
  void SetOperand1(uintptr_t operand1) { operand1_.store(operand1); }
  void SetOperand3(uint32_t operand3) { operand3_.store(operand3); }

 private:
  static uint64_t Pack(uint32_t opcode, uint32_t operand2) {
    return (static_cast<uint64_t>(operand2) << 32) | opcode;
  }
  std::atomic<uint64_t> word_{0};  // Opcode in the low half, Operand2 in the high half
  std::atomic<uintptr_t> operand1_{0};
  std::atomic<uint32_t> operand3_{0};
};

inline PlaylistEntry PlaylistInstruction::Load() const {
  const uint64_t word = word_.load();
  return {static_cast<uint32_t>(word & 0xFFFFFFFFu), operand1_.load(),
          static_cast<uint32_t>(word >> 32), operand3_.load()};
}

inline void PlaylistInstruction::Set(uint32_t opcode, uintptr_t operand1, uint32_t operand2,
                                     uint32_t operand3) {
  word_.store(Pack(opcode, operand2));
  operand1_.store(operand1);
  operand3_.store(operand3);
}

inline bool PlaylistInstruction::SetOperand2If(uint32_t opcode, uint32_t operand2) {
  uint64_t word = word_.load();
  while (static_cast<uint32_t>(word & 0xFFFFFFFFu) == opcode) {
    if (word_.compare_exchange_weak(word, Pack(opcode, operand2))) return true;
  }
  return false;
}

}  // namespace corvina
