// The scope's snapshot: frames pass whole from one writer to one reader, neither waiting.
#include "audio/scope_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace corvina {
namespace {

// A frame whose every field and sample derives from `n`, so a mix of two frames shows.
void FillFrame(ScopeFrame& frame, uint32_t n) {
  frame.rate = 1000 + n;
  frame.channels = 1 + n % 2;
  frame.frames = 100 + n % 4000;
  frame.heardFrame = n % 100;
  frame.publishedNs = n;
  for (uint32_t i = 0; i < frame.frames * frame.channels; ++i) {
    frame.samples[i] = static_cast<int16_t>(n);
  }
}

bool Whole(const ScopeFrame& frame) {
  const auto n = static_cast<uint32_t>(frame.publishedNs);
  if (frame.rate != 1000 + n || frame.channels != 1 + n % 2 || frame.frames != 100 + n % 4000 ||
      frame.heardFrame != n % 100) {
    return false;
  }
  for (uint32_t i = 0; i < frame.frames * frame.channels; ++i) {
    if (frame.samples[i] != static_cast<int16_t>(n)) return false;
  }
  return true;
}

// Nothing published reads as sequence 0; a published frame reads back whole, and stays the
// reader's until a newer one comes; a second writer while one writes is turned away.
TEST(ScopeSnapshotTest, PublishedFrameReadsBackWhole) {
  auto scope = std::make_unique<ScopeSnapshot>();
  EXPECT_EQ(scope->Latest().sequence, 0u);
  ScopeFrame* frame = scope->BeginWrite();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(scope->BeginWrite(), nullptr) << "a second writer";
  FillFrame(*frame, 7);
  scope->Publish();
  const ScopeFrame& read = scope->Latest();
  EXPECT_EQ(read.sequence, 1u);
  EXPECT_TRUE(Whole(read));
  EXPECT_EQ(&scope->Latest(), &read) << "nothing newer";

  for (uint32_t n = 8; n < 12; ++n) {  // the reader takes only the newest
    ScopeFrame* next = scope->BeginWrite();
    ASSERT_NE(next, nullptr);
    FillFrame(*next, n);
    scope->Publish();
  }
  EXPECT_EQ(scope->Latest().sequence, 5u);
  EXPECT_EQ(scope->Latest().publishedNs, 11);
  EXPECT_TRUE(Whole(scope->Latest()));
}

// A writer publishing as fast as it can and a reader reading as fast as it can: every frame
// read is one frame, whole, and the sequence never goes back.
TEST(ScopeSnapshotTest, ReaderNeverSeesATornFrame) {
  auto scope = std::make_unique<ScopeSnapshot>();
  constexpr uint32_t kFrames = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t n = 1; n <= kFrames; ++n) {
      ScopeFrame* frame = scope->BeginWrite();
      ASSERT_NE(frame, nullptr);
      FillFrame(*frame, n);
      scope->Publish();
    }
    done = true;
  });
  uint64_t last = 0;
  uint64_t reads = 0;
  uint64_t torn = 0;
  while (!done || last < kFrames) {
    const ScopeFrame& frame = scope->Latest();
    if (frame.sequence == 0) continue;
    ASSERT_GE(frame.sequence, last);
    if (frame.sequence != last) {
      ++reads;
      if (!Whole(frame) || frame.sequence != static_cast<uint64_t>(frame.publishedNs)) ++torn;
    }
    last = frame.sequence;
  }
  writer.join();
  EXPECT_EQ(torn, 0u);
  EXPECT_GT(reads, 1u);
  EXPECT_EQ(last, kFrames);
}

}  // namespace
}  // namespace corvina
