// The display thread against a recording main dialog: which position record each pass finds
// and what it sends.
#include "audio/display_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/device_state.h"
#include "core/main_dialog.h"
#include "core/player_flags.h"
#include "engine/engine_state.h"
#include "tests/audio/audio_fixture.h"

namespace corvina::test {
namespace {

using namespace std::chrono_literals;

struct Sent {
  uint32_t message;
  uint32_t param1;
  uint32_t param2;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << "{0x" << std::hex << s.message << std::dec << ", " << s.param1 << ", " << s.param2
             << "}";
}

// Records what the display thread sends; a test waits for a number of messages.
class RecordingDialog final : public MainDialogSink {
 public:
  void Post(uint32_t message, uint32_t param1, uint32_t param2) override {
    Send(message, param1, param2);
  }
  void Send(uint32_t message, uint32_t param1, uint32_t param2) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({message, param1, param2});
    cv_.notify_all();
  }
  void StartTimer(uint32_t, uint32_t) override {}
  void StopTimer(uint32_t) override {}
  // The messages once there are `count` of them (or whatever came within two seconds).
  std::vector<Sent> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 2s, [&] { return sent_.size() >= count; });
    return sent_;
  }
  std::vector<Sent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Sent> sent_;
};

class DisplayThreadTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    InstallMainDialog(&dialog_);
    ASSERT_TRUE(StartDisplayThread());
    // The first post only lets the thread reach its loop.
    Sync.DisplaySem.Post();
    std::this_thread::sleep_for(150ms);
  }
  void TearDown() override {
    Flags.DisplayQuit = 1;
    JoinDisplayThread();
    InstallMainDialog(nullptr);
    AudioTest::TearDown();
  }

  // One pass: post, wait for its `count` messages, and return them.
  std::vector<Sent> Pass(size_t count) {
    Sync.DisplaySem.Post();
    dialog_.WaitFor(count);
    std::this_thread::sleep_for(20ms);  // anything more than expected would show now
    return dialog_.Take();
  }

  // Slot `slot` of the ring: order, mask and output position.
  static void Record(uint32_t slot, uint8_t order, uint32_t mask, uint32_t position) {
    Engine.PositionRing[slot].OrderIndex = order;
    Engine.PositionRing[slot].ChannelMask = mask;
    Engine.PositionRing[slot].OutputPosition = position;
  }

  RecordingDialog dialog_;
};

// The first post after the start sends nothing; the next one makes a pass.
TEST_F(DisplayThreadTest, FirstPostOnlyReachesTheLoop) {
  EXPECT_TRUE(dialog_.Take().empty());
  EXPECT_EQ(Display.DisplayUpdates, 0u);
  Engine.SongLength = 3;
  Record(0, 0, 0x5, 100);
  Device.PlayedPosition = 50;
  EXPECT_EQ(Pass(2), (std::vector<Sent>{{UM_POSITION, 0, 2}, {UM_CHANNELS, 0x5, 0}}));
  EXPECT_EQ(Display.DisplayUpdates, 1u);
}

// A pass shows the first record at or after the played position, searching on from the slot
// found last; an unchanged order sends only the channel mask.
TEST_F(DisplayThreadTest, FindsTheRowBeingHeard) {
  Engine.SongLength = 10;
  for (uint32_t slot = 0; slot < 32; ++slot) {
    Record(slot, static_cast<uint8_t>(slot / 4), 1u << slot, 1000 * (slot + 1));
  }
  Device.PlayedPosition = 4500;  // slot 4 (5000)
  EXPECT_EQ(Pass(2), (std::vector<Sent>{{UM_POSITION, 1, 9}, {UM_CHANNELS, 1u << 4, 0}}));
  Device.PlayedPosition = 6000;  // slot 5: the same order
  EXPECT_EQ(Pass(1), (std::vector<Sent>{{UM_CHANNELS, 1u << 5, 0}}));
  // The search goes on from slot 5: slot 1 qualifies too, but slot 5 comes first.
  Record(1, 7, 0xFF, 9999999);
  Device.PlayedPosition = 2000;
  EXPECT_EQ(Pass(1), (std::vector<Sent>{{UM_CHANNELS, 1u << 5, 0}}));
  // Wrapping past slot 31 to slot 1.
  Device.PlayedPosition = 40000;
  EXPECT_EQ(Pass(2), (std::vector<Sent>{{UM_POSITION, 7, 9}, {UM_CHANNELS, 0xFF, 0}}));

  // A new song (DisplayUpdates reset) searches from slot 0 and sends its order again.
  Display.DisplayUpdates = 0;
  Record(0, 7, 0x3, 500);
  Device.PlayedPosition = 0;
  EXPECT_EQ(Pass(2), (std::vector<Sent>{{UM_POSITION, 7, 9}, {UM_CHANNELS, 0x3, 0}}));
}

// After a tear-down the ring is zero and the played position stays: no record qualifies, the
// pass sleeps 100 ms and then sends order 0 (unless sent last) and an empty mask.
TEST_F(DisplayThreadTest, ZeroedRingAfterTearDown) {
  Engine.SongLength = 5;
  Record(3, 2, 0x9, 3000);
  Device.PlayedPosition = 2500;
  EXPECT_EQ(Pass(2), (std::vector<Sent>{{UM_POSITION, 2, 4}, {UM_CHANNELS, 0x9, 0}}));

  Engine.ClearPositionRing();
  Engine.SongLength = 1;
  const auto start = std::chrono::steady_clock::now();
  Sync.DisplaySem.Post();
  dialog_.WaitFor(1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  dialog_.WaitFor(2);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(dialog_.Take(), (std::vector<Sent>{{UM_POSITION, 0, 0}, {UM_CHANNELS, 0, 0}}));

  // Order 0 was sent last: another pass over the empty ring sends the mask only.
  EXPECT_EQ(Pass(1), (std::vector<Sent>{{UM_CHANNELS, 0, 0}}));
}

// The quit wake-up still makes its pass, then the thread ends. Before any song the ring is
// zero and the played position 0: slot 0 qualifies at once and the last order is -1.
TEST_F(DisplayThreadTest, QuitMakesALastPassAndEnds) {
  Flags.DisplayQuit = 1;
  const auto start = std::chrono::steady_clock::now();
  Sync.DisplaySem.Post();
  JoinDisplayThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(dialog_.Take(), (std::vector<Sent>{{UM_POSITION, 0, 0xFFFFFFFF}, {UM_CHANNELS, 0, 0}}));
}

}  // namespace
}  // namespace corvina::test
