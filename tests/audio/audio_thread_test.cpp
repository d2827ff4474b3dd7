// The audio thread: its window's life, and a whole song whose refills run on it while the
// recording device plays the playlist.
#include "audio/audio_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/display_thread.h"
#include "audio/wave_device.h"
#include "core/main_dialog.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"

namespace corvina::test {
namespace {

using namespace std::chrono_literals;

class AudioThreadTest : public AudioTest {
 protected:
  void TearDown() override {
    StopAudioThread();
    AudioTest::TearDown();
  }
};

// The window exists from AudioReadySem on; stopping ends the audio and display threads, blocks
// refills, signals the song's end and clears PlayerActive.
TEST_F(AudioThreadTest, StartAndStop) {
  StartAudioThread();
  ASSERT_TRUE(Sync.AudioReadySem.WaitFor(2s));
  EXPECT_NE(Device.AudioWindow.load(), nullptr);
  EXPECT_TRUE(AudioThreadRunning());
  EXPECT_EQ(Flags.DisplayQuit, 0u);

  Flags.RefillBlocked = 0;
  Flags.PlayerActive = 1;
  StopAudioThread();
  EXPECT_FALSE(AudioThreadRunning());
  EXPECT_EQ(Device.AudioWindow.load(), nullptr);
  EXPECT_EQ(Flags.DisplayQuit, 1u);
  EXPECT_EQ(Flags.RefillBlocked, 1u);
  EXPECT_TRUE(Sync.SongEndSem.IsPosted());
  EXPECT_EQ(Flags.PlayerActive, 0u);
  // A second start works after a stop.
  StartAudioThread();
  ASSERT_TRUE(Sync.AudioReadySem.WaitFor(2s));
  EXPECT_TRUE(AudioThreadRunning());
}

// No audio thread is started while a song is active.
TEST_F(AudioThreadTest, NotStartedWhilePlayerActive) {
  Flags.PlayerActive = 1;
  StartAudioThread();
  EXPECT_FALSE(AudioThreadRunning());
  EXPECT_EQ(Device.AudioWindow.load(), nullptr);
}

// A song played on the recording device with every notification going through the audio
// window: refills run on the audio thread, the play's completion ends the song, and the device
// played what rendering in ring order gives.
TEST_F(AudioThreadTest, SongThroughTheAudioWindow) {
  RecordingAudioDevice device;
  device.SetResults([](const CommandRecord& r) -> uint32_t {
    return r.message == MCI_GETDEVCAPS ? MCIERR_UNSUPPORTED_FORMAT : 0;
  });
  UseOutput(22050, 8, 1);
  ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), 140)), 0);
  ComputeRowLength(Engine, PlaybackFormat());
  const auto reference = ReferenceBuffers();
  ASSERT_EQ(reference.size(), 22u);

  StartAudioThread();
  ASSERT_TRUE(Sync.AudioReadySem.WaitFor(2s));
  {
    std::unique_lock lock(Sync.PlayerMutex);
    ASSERT_EQ(OpenAudioDevice(), 0u);
    ASSERT_EQ(PrepareAudioBuffers(AUDIO_BUFFER_COUNT), 0u);
    Sync.SongEndSem.Reset();
    Flags.RefillBlocked = 0;
  }
  StartPlayback();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(device.RunToExit());
  ASSERT_TRUE(Sync.SongEndSem.WaitFor(2s));
  // The diagnostic line at the play's completion shows only with CORVINA_DEBUG set.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Flags.RefillBlocked, 1u);

  const auto played = device.Played();
  ASSERT_EQ(played.size(), reference.size());
  for (size_t n = 0; n < played.size(); ++n) EXPECT_EQ(played[n].bytes, reference[n]) << n;
  std::lock_guard lock(Sync.PlayerMutex);
  CloseAudioDevices();
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
}

// A buffer-done message of a device that has been closed (an earlier song's) refills nothing;
// one of the song's own device does.
TEST_F(AudioThreadTest, MessagesOfAClosedDeviceRefillNothing) {
  RecordingAudioDevice device;
  UseOutput(22050, 8, 1);
  ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), 400)), 0);
  {
    std::lock_guard lock(Sync.PlayerMutex);
    ASSERT_EQ(OpenAudioDevice(), 0u);
    ASSERT_EQ(PrepareAudioBuffers(AUDIO_BUFFER_COUNT), 0u);
    Flags.RefillBlocked = 0;
  }
  const uint32_t current = Device.WaveDeviceId;
  const uint32_t value = (3u << 16) + BUFFER_DONE_CODE;
  const uint32_t rendered = Engine.RenderedValues;
  AudioWindowProc(MM_MCIPLAYLISTMESSAGE, current + 1, value);
  EXPECT_EQ(Engine.RenderedValues, rendered) << "another device's message";
  AudioWindowProc(MM_MCIPLAYLISTMESSAGE, current, value);
  EXPECT_GT(Engine.RenderedValues, rendered) << "the song's own device";
  std::lock_guard lock(Sync.PlayerMutex);
  CloseAudioDevices();
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
}

// The stop request rewrites the playlist without the mutex while refills run: once it is
// done, every DATA instruction stays a branch to the end, whatever refill was under way.
TEST_F(AudioThreadTest, StopRequestAgainstRunningRefills) {
  UseOutput(44100, 16, 2);
  ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), 2000)), 0);
  for (int round = 0; round < 20; ++round) {
    {
      std::lock_guard lock(Sync.PlayerMutex);
      ASSERT_EQ(PrepareAudioBuffers(AUDIO_BUFFER_COUNT), 0u);
      Flags.RefillBlocked = 0;
    }
    std::atomic<bool> stop{false};
    std::thread refills([&] {
      for (uint32_t i = 0; !stop; i = (i + 1) % AUDIO_BUFFER_COUNT) {
        RefillFromPlaylistMessage((i << 16) + BUFFER_DONE_CODE);
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 7)));
    // StopPlayer's rewrite, on this thread, without the mutex.
    Flags.Stopping = 1;
    Flags.RefillBlocked = 1;
    EndPlaylistNow(AUDIO_BUFFER_COUNT);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    stop = true;
    refills.join();
    for (uint32_t i = 0; i < AUDIO_BUFFER_COUNT; ++i) {
      const PlaylistEntry in = Pool.DevicePlaylist[2 * i].Load();
      ASSERT_EQ(in.Opcode, BRANCH_OPERATION) << "round " << round << " buffer " << i;
      ASSERT_EQ(in.Operand2, Pool.EndMessageIndex.load());
    }
    Flags.Stopping = 0;
    std::lock_guard lock(Sync.PlayerMutex);
    ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  }
}

}  // namespace
}  // namespace corvina::test
