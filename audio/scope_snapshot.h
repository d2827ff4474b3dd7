// The sound being heard, for a live oscilloscope: the SDL callback publishes a stretch of the
// samples it has just handed to the device, the window reads the latest one. A triple buffer:
// neither side ever waits for the other, and a reader never sees a frame half written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace corvina {

// Up to this many sample frames per published stretch (SDL's callback buffer is at most 4096
// frames; a stretch covers about two of them and 20 ms more).
inline constexpr uint32_t SCOPE_MAX_FRAMES = 12288;
// How much sound before the heard position a stretch starts with.
inline constexpr uint32_t SCOPE_LEAD_MS = 20;

struct ScopeFrame {
  uint64_t sequence = 0;    // 1 for the first frame published, 0 when none has been
  int64_t publishedNs = 0;  // steady clock at publishing
  uint32_t rate = 0;        // frames per second
  uint32_t channels = 0;    // 1 or 2
  uint32_t frames = 0;      // frames in `samples`
  uint32_t heardFrame = 0;  // the frame being heard when the stretch was published
  std::array<int16_t, SCOPE_MAX_FRAMES * 2> samples{};  // interleaved left, right in stereo
};

class ScopeSnapshot {
 public:
  // The writer's frame to fill, or null while another writer is publishing (that writer's
  // frame is as fresh; the caller just skips this one). Never waits.
  ScopeFrame* BeginWrite();
  // Hands the frame BeginWrite gave over to the reader; stamps its sequence number.
  void Publish();
  // The latest frame published (sequence 0 when there is none). One reader at a time: the
  // frame stays the reader's until its next call.
  const ScopeFrame& Latest();

 private:
  static constexpr uint32_t kFresh = 4;  // set in middle_ when it holds an unread frame
  std::array<ScopeFrame, 3> slots_{};
  std::atomic<uint32_t> middle_{1};
  std::atomic_flag writing_ = ATOMIC_FLAG_INIT;
  uint32_t back_ = 0;   // the writers'
  uint32_t front_ = 2;  // the reader's
  uint64_t sequence_ = 0;
};

// The program's scope: written by the SDL device, read by the window.
extern ScopeSnapshot Scope;

// Steady-clock nanoseconds, the time base of publishedNs.
int64_t ScopeClockNs();

}  // namespace corvina
