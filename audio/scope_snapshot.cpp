/*
 * A triple buffer: the writer fills the back slot, Publish swaps it into the middle marked fresh,
 * and Latest swaps a fresh middle slot with the reader's front slot.
 */
#include "audio/scope_snapshot.h"

#include <chrono>

namespace corvina {

ScopeSnapshot Scope;

ScopeFrame* ScopeSnapshot::BeginWrite() {
  if (writing_.test_and_set(std::memory_order_acquire)) return nullptr;
  return &slots_[back_];
}

void ScopeSnapshot::Publish() {
  slots_[back_].sequence = ++sequence_;
  // If the reader has not yet taken the previous frame, this overwrites it; the kFresh bit lies
  // above the slot indices 0 to 2.
  back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & ~kFresh;
  writing_.clear(std::memory_order_release);
}

const ScopeFrame& ScopeSnapshot::Latest() {
  if ((middle_.load(std::memory_order_relaxed) & kFresh) != 0) {
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & ~kFresh;
  }
  return slots_[front_];
}

int64_t ScopeClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace corvina
