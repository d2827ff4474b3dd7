// The device playlist, the buffer pool and the refill cycle: how songs that end at different
// points, skips and stops reach the playlist the device walks.
#include "audio/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_thread.h"
#include "audio/display_thread.h"
#include "audio/wave_device.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"

namespace corvina::test {
namespace {

void ExpectInstruction(uint32_t index, uint32_t opcode, uintptr_t operand1, uint32_t operand2) {
  const PlaylistEntry in = Pool.DevicePlaylist[index].Load();
  EXPECT_EQ(in.Opcode, opcode) << "instruction " << index;
  EXPECT_EQ(in.Operand1, operand1) << "instruction " << index;
  EXPECT_EQ(in.Operand2, operand2) << "instruction " << index;
  EXPECT_EQ(in.Operand3, 0u) << "instruction " << index;
}

uintptr_t Address(uint32_t buffer) {
  return reinterpret_cast<uintptr_t>(Pool.AudioBuffers[buffer].get());
}

// The 35-instruction ring: DATA and MESSAGE per buffer, the closing branch, the end message and
// the exit; buffers enter their DATA instruction when allocated and leave the tables when released.
TEST_F(AudioTest, PlaylistLayoutAndBufferTables) {
  BuildDevicePlaylist(AUDIO_BUFFER_COUNT);
  for (uint32_t i = 0; i < 16; ++i) {
    ExpectInstruction(2 * i, DATA_OPERATION, 0, 0xFFFFFFFF);
    ExpectInstruction(2 * i + 1, MESSAGE_OPERATION, 0, (i << 16) + 2003);
  }
  ExpectInstruction(32, BRANCH_OPERATION, 0, 0);
  ExpectInstruction(33, MESSAGE_OPERATION, 0, 2000);
  ExpectInstruction(34, EXIT_OPERATION, 0, 0);
  EXPECT_EQ(Pool.EndBranchIndex, 32u);
  EXPECT_EQ(Pool.EndMessageIndex, 33u);

  ASSERT_EQ(AllocAudioBuffers(3), 0u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(Pool.AudioBuffers[i] != nullptr, i < 3);
    EXPECT_EQ(Pool.DevicePlaylist[2 * i].Operand1(), i < 3 ? Address(i) : 0);
  }
  // A rebuild takes the addresses from the table as it stands.
  BuildDevicePlaylist(AUDIO_BUFFER_COUNT);
  EXPECT_EQ(Pool.DevicePlaylist[4].Operand1(), Address(2));

  Engine.Voices.resize(4);
  Engine.Instruments.resize(32);
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  for (const auto& buffer : Pool.AudioBuffers) EXPECT_EQ(buffer, nullptr);
  EXPECT_TRUE(Engine.Voices.empty());
  EXPECT_TRUE(Engine.Instruments.empty());
}

// EndPlaylistAfter branches behind the buffer named (behind buffer 0 for the last one);
// EndPlaylistNow branches every DATA instruction and the closing branch to the end message.
TEST_F(AudioTest, EndingThePlaylist) {
  BuildDevicePlaylist(AUDIO_BUFFER_COUNT);
  EndPlaylistAfter(AUDIO_BUFFER_COUNT, 4);
  ExpectInstruction(9, BRANCH_OPERATION, 0, 33);
  EndPlaylistAfter(AUDIO_BUFFER_COUNT, 15);
  ExpectInstruction(1, BRANCH_OPERATION, 0, 33);
  ExpectInstruction(31, MESSAGE_OPERATION, 0, (15u << 16) + 2003);

  BuildDevicePlaylist(AUDIO_BUFFER_COUNT);
  AllocAudioBuffers(AUDIO_BUFFER_COUNT);
  EndPlaylistNow(AUDIO_BUFFER_COUNT);
  for (uint32_t i = 0; i < 16; ++i) {
    ExpectInstruction(2 * i, BRANCH_OPERATION, 0, 33);
    ExpectInstruction(2 * i + 1, MESSAGE_OPERATION, 0, (i << 16) + 2003);
  }
  ExpectInstruction(32, BRANCH_OPERATION, 0, 33);
  // A refill that runs after the stop request leaves the branch as it is.
  Song.SongKind = SONG_NONE;
  FillAudioBuffer(3);
  ExpectInstruction(6, BRANCH_OPERATION, 0, 33);
}

// A song kind without a render routine ends at once: the MESSAGE behind buffer 0 branches.
TEST_F(AudioTest, NoRenderRoutineEndsTheSong) {
  Song.SongKind = SONG_NONE;
  BuildDevicePlaylist(AUDIO_BUFFER_COUNT);
  AllocAudioBuffers(AUDIO_BUFFER_COUNT);
  EXPECT_EQ(FillAudioBuffer(0), 1u);
  ExpectInstruction(0, DATA_OPERATION, Address(0), 16384);
  ExpectInstruction(1, BRANCH_OPERATION, 0, 33);
  EXPECT_FALSE(Sync.SongEndSem.IsPosted());
}

// Plays the set-up song the way the player does (open, prepare, start) on the recording device,
// with the audio window's reactions run directly on this thread.
class PlaylistTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    device_.SetDelivery([](uint32_t message, uint32_t param1, uint32_t param2) {
      AudioWindowProc(message, param1, param2);
    });
    // 22 050 Hz 8-bit mono: 2646 values per row, 16 384 per buffer.
    device_.SetResults([](const CommandRecord& r) -> uint32_t {
      return r.message == MCI_GETDEVCAPS ? MCIERR_UNSUPPORTED_FORMAT : 0;
    });
    UseOutput(22050, 8, 1);
    Playback.Output16Bit = 0;
  }

  void Load(uint32_t rows) {
    ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), rows)), 0);
    ComputeRowLength(Engine, PlaybackFormat());
    reference_ = ReferenceBuffers();
  }

  // Open, prepare and start as the player thread does, with PlayerMutex held for the set-up.
  void Start() {
    std::unique_lock lock(Sync.PlayerMutex);
    Flags.RefillBlocked = 1;
    ASSERT_EQ(OpenAudioDevice(), 0u);
    ASSERT_EQ(Playback.Output16Bit, 0u);
    ASSERT_EQ(Playback.OutputChannels, 1u);
    ASSERT_EQ(PrepareAudioBuffers(AUDIO_BUFFER_COUNT), 0u);
    Sync.SongEndSem.Reset();
    Flags.RefillBlocked = 0;
    lock.unlock();
    StartPlayback();
  }

  // The buffers the device played, checked against the reference rendering where given.
  std::vector<uint32_t> PlayToEnd() {
    EXPECT_TRUE(device_.RunToExit());
    EXPECT_TRUE(Sync.SongEndSem.IsPosted());
    EXPECT_EQ(Flags.RefillBlocked, 1u);
    return PlayedBuffers(device_.Played());
  }

  RecordingAudioDevice device_;
  std::vector<std::vector<uint8_t>> reference_;
};

std::vector<uint32_t> Ring(uint32_t from, uint32_t count) {
  std::vector<uint32_t> buffers(count);
  for (uint32_t n = 0; n < count; ++n) buffers[n] = (from + n) % 16;
  return buffers;
}

// The end reported for buffer 0 in the prefill: buffer 0, as the engine left it, is played
// once, then the end message and the exit.
TEST_F(PlaylistTest, SongEndsInPrefillAtBufferZero) {
  Load(3);  // 7938 values: the song ends inside buffer 0
  EXPECT_TRUE(reference_.empty());
  Start();
  EXPECT_EQ(PlayToEnd(), std::vector<uint32_t>{0});
  const auto played = device_.Played();
  // What the rows left in the buffer: sound in the first 7938 bytes, nothing after.
  EXPECT_EQ(played[0].bytes.size(), 16384u);
  EXPECT_NE(std::count(played[0].bytes.begin(), played[0].bytes.begin() + 7938, 0), 7938);
  EXPECT_EQ(std::count(played[0].bytes.begin() + 7938, played[0].bytes.end(), 0), 16384 - 7938);
  for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(Pool.DevicePlaylist[2 * i].Operand2(), 0xFFFFFFFFu);
}

// The end reported for buffer k = 5 in the prefill: buffers 0..4 are played once; buffer 5 is
// not, and buffers 6..15 are never rendered.
TEST_F(PlaylistTest, SongEndsInPrefillAtBufferK) {
  Load(34);  // 89 964 values: the end comes in buffer 5 (81 920 .. 98 303)
  ASSERT_EQ(reference_.size(), 5u);
  Start();
  EXPECT_EQ(PlayToEnd(), Ring(0, 5));
  const auto played = device_.Played();
  for (size_t n = 0; n < played.size(); ++n) EXPECT_EQ(played[n].bytes, reference_[n]) << n;
  EXPECT_EQ(Pool.DevicePlaylist[10].Operand2(), 16384u);
  for (uint32_t i = 6; i < 16; ++i) EXPECT_EQ(Pool.DevicePlaylist[2 * i].Operand2(), 0xFFFFFFFFu);
}

// The end reported while refilling buffer 0 in steady play: the branch goes behind buffer 0
// itself, so buffer 0 is played once more, as the engine left it, after buffer 15.
TEST_F(PlaylistTest, SongEndsRefillingBufferZero) {
  Load(102);  // 269 892 values: the end comes in the 17th render (262 144 .. 278 527)
  ASSERT_EQ(reference_.size(), 16u);
  Start();
  std::vector<uint32_t> expected = Ring(0, 16);
  expected.push_back(0);
  EXPECT_EQ(PlayToEnd(), expected);
  const auto played = device_.Played();
  for (size_t n = 0; n < 16; ++n) EXPECT_EQ(played[n].bytes, reference_[n]) << n;
  EXPECT_NE(played[16].bytes, played[0].bytes);
  EXPECT_TRUE(
      std::equal(played[16].bytes.begin(), played[16].bytes.end(), Pool.AudioBuffers[0].get()));
}

// The end reported while refilling buffer i = 5: the branch goes behind buffer 4; buffers
// 6..15 and 0..4 are played, buffer 5 is not.
TEST_F(PlaylistTest, SongEndsRefillingBufferI) {
  Load(133);  // 351 918 values: the end comes in the 22nd render (344 064 .. 360 447)
  ASSERT_EQ(reference_.size(), 21u);
  Start();
  std::vector<uint32_t> expected = Ring(0, 16);
  for (uint32_t b : Ring(0, 5)) expected.push_back(b);
  EXPECT_EQ(PlayToEnd(), expected);
  const auto played = device_.Played();
  ASSERT_EQ(played.size(), reference_.size());
  for (size_t n = 0; n < played.size(); ++n) EXPECT_EQ(played[n].bytes, reference_[n]) << n;
}

// Forward pressed during the prefill: the first buffer rendered after it turns every DATA
// instruction into a branch, so the play runs straight into the end.
TEST_F(PlaylistTest, ForwardDuringPrefill) {
  Load(400);
  Flags.SkipForward = 1;
  Start();
  EXPECT_EQ(Engine.RenderedValues, 16384u);  // the prefill stopped after buffer 0
  EXPECT_TRUE(PlayToEnd().empty());
  EXPECT_EQ(Engine.RenderedValues, 16384u);
}

// After SignalSongEnd every buffer-done message finds RefillBlocked set and renders nothing;
// with Stopping set each one signals the end again.
TEST_F(PlaylistTest, RefillsBlockedAfterSongEnd) {
  Load(400);
  Start();
  // Steady play for a while: 20 buffers played and refilled.
  for (int messages = 0; messages < 20;) {
    if (device_.Step().kind == PlaylistStep::kMessage) ++messages;
  }
  EXPECT_EQ(Engine.RenderedValues, 36u * 16384u);
  SignalSongEnd();
  Flags.Stopping = 1;
  const std::vector<uint8_t> before(Pool.AudioBuffers[4].get(), Pool.AudioBuffers[4].get() + 16384);
  const uint32_t ringIndex = Engine.RingWriteIndex;
  for (int n = 0; n < 40; ++n) {
    Sync.SongEndSem.Reset();
    const PlaylistStep step = device_.Step();
    if (step.kind == PlaylistStep::kMessage) {
      EXPECT_TRUE(Sync.SongEndSem.IsPosted());
    }
  }
  EXPECT_EQ(Engine.RenderedValues, 36u * 16384u);
  EXPECT_EQ(Engine.RingWriteIndex, ringIndex);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Pool.AudioBuffers[4].get()));
}

// Refills that fall behind: a buffer the device has played and that was not refilled since is
// waited at, not skipped, and played once refilled, so the music goes on where it stopped.
TEST_F(PlaylistTest, DeviceWaitsForABufferNotRefilled) {
  Load(400);
  Start();
  Flags.RefillBlocked = 1;                      // the buffer-done messages render nothing for now
  for (int n = 0; n < 33; ++n) device_.Step();  // one lap: 16 DATA, 16 MESSAGE, the branch
  EXPECT_EQ(Pool.DevicePlaylist[0].Operand3(), AUDIO_BUFFER_SIZE);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(device_.Step().kind, PlaylistStep::kIdle);
  EXPECT_EQ(device_.Played().size(), 16u);

  Flags.RefillBlocked = 0;
  RefillFromPlaylistMessage(BUFFER_DONE_CODE);  // buffer 0 catches up
  const PlaylistStep step = device_.Step();
  EXPECT_EQ(step.kind, PlaylistStep::kData);
  EXPECT_EQ(step.instruction, 0u);
  const auto played = device_.Played();
  ASSERT_EQ(played.size(), 17u);
  for (size_t n = 0; n < played.size(); ++n) EXPECT_EQ(played[n].bytes, reference_[n]) << n;
}

// The refill cycle reacts to buffer-done values only, and not at all without buffers.
TEST_F(PlaylistTest, RefillIgnoresOtherMessages) {
  Load(400);
  Start();
  const uint32_t rendered = Engine.RenderedValues;
  RefillFromPlaylistMessage(PLAYLIST_END_CODE);
  RefillFromPlaylistMessage((3u << 16) + 2004);
  EXPECT_EQ(Engine.RenderedValues, rendered);
  RefillFromPlaylistMessage((3u << 16) + BUFFER_DONE_CODE);
  EXPECT_EQ(Engine.RenderedValues, rendered + 16384);
  EXPECT_FALSE(Sync.SongEndSem.IsPosted());

  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  Flags.SkipForward = 1;
  RefillFromPlaylistMessage((3u << 16) + BUFFER_DONE_CODE);
  EXPECT_EQ(Engine.RenderedValues, rendered + 16384);
  EXPECT_TRUE(Sync.SongEndSem.IsPosted());
}

// The prefill starts every song from a clean engine: the same song prepared twice renders the
// same buffers, and the display's pass counter is reset.
TEST_F(PlaylistTest, PrefillResetsTheSong) {
  Load(200);
  Start();
  for (int n = 0; n < 10; ++n) device_.Step();
  Display.DisplayUpdates = 9;
  CloseAudioDevices();
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  device_.ClearPlayed();
  Start();
  EXPECT_EQ(Display.DisplayUpdates, 0u);
  for (int n = 0; n < 32; ++n) device_.Step();
  const auto played = device_.Played();
  ASSERT_EQ(played.size(), 16u);
  for (size_t n = 0; n < played.size(); ++n) EXPECT_EQ(played[n].bytes, reference_[n]) << n;
}

}  // namespace
}  // namespace corvina::test
