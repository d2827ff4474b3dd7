/*
 * Test support for the audio code: a reset of the shared audio records that fixtures run when they
 * are made and again at tear-down, helpers that drive the player's open, prepare and play
 * sequence, and a reader thread that serves the audio window's queue. StartSong waits on
 * AudioReadySem, so the audio thread or a WindowReader must already exist. Songs of an exact row
 * count and reference renderings give the tests the buffers to expect.
 */
#include "tests/audio/audio_fixture.h"

#include "audio/audio_thread.h"
#include "audio/display_thread.h"
#include "audio/mci.h"
#include "audio/wave_device.h"
#include "engine/engine_state.h"
#include "tests/fixtures/mod_writer.h"

namespace corvina::test {

void ResetAudioState() {
  Flags.Reset();
  Sync.SongEndSem.Reset();
  Sync.AudioReadySem.Reset();
  Sync.DisplaySem.Reset();
  Device.Reset();
  Pool.Reset();
  Engine.Voices.clear();
  Display.Reset();
  // Runs after Device.Reset() so the device is uninstalled only once the state it used is cleared.
  InstallAudioDevice(nullptr);
}

AudioTest::AudioTest() {
  ResetAudioState();
}

void AudioTest::TearDown() {
  ResetAudioState();
  CorvinaTest::TearDown();
}

void DevicePlayTest::SetUp() {
  AudioTest::SetUp();
  // Set before any device is opened, since SDL picks its driver at open time.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIODELAY");
  Playback.OutputVolume = 100;
}

void DevicePlayTest::TearDown() {
  // The audio thread goes first so none of its refills runs against devices or buffers being torn
  // down.
  StopAudioThread();
  CloseAudioDevices();
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  AudioTest::TearDown();
}

void DevicePlayTest::StartSong() {
  std::unique_lock lock(Sync.PlayerMutex);
  // Holding the mutex with refills blocked keeps buffer-done messages from rendering into
  // half-prepared buffers.
  Flags.RefillBlocked = 1;
  ASSERT_EQ(OpenAudioDevice(), 0u);
  ASSERT_EQ(PrepareAudioBuffers(AUDIO_BUFFER_COUNT), 0u);
  ASSERT_TRUE(Sync.AudioReadySem.WaitFor(std::chrono::seconds(2)));
  // Reset before refills unblock, so only this song's end can post it.
  Sync.SongEndSem.Reset();
  Flags.RefillBlocked = 0;
  // Released before the play command, which may deliver messages that need the mutex.
  lock.unlock();
  StartPlayback();
}

void DevicePlayTest::EndSong() {
  std::lock_guard lock(Sync.PlayerMutex);
  Flags.RefillBlocked = 1;
  CloseAudioDevices();
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
}

WindowReader::WindowReader() {
  window_.Open();
  Device.AudioWindow = &window_;
  // Posted only after AudioWindow is set, so StartSong's wait finds the window in place.
  Sync.AudioReadySem.Post();
  thread_ = std::thread([this] {
    WindowMessage m;
    while (window_.Get(m)) {
      if (m.message == MM_MCIPOSITIONCHANGE) {
        std::lock_guard lock(mutex_);
        // The position is stamped before the procedure runs and PlayedPosition after it, so each
        // pair shows the procedure's update.
        positions_.push_back({Clock::now(), m.param2});
      }
      AudioWindowProc(m.message, m.param1, m.param2);
      if (m.message == MM_MCIPOSITIONCHANGE) {
        std::lock_guard lock(mutex_);
        played_.push_back({Clock::now(), Device.PlayedPosition});
      }
    }
  });
}

WindowReader::~WindowReader() {
  // WM_QUIT makes Get return false and end the loop, and the join comes before Close and before
  // clearing AudioWindow.
  window_.Post(WM_QUIT, 0, 0);
  thread_.join();
  window_.Close();
  Device.AudioWindow = nullptr;
}

std::vector<WindowReader::Stamp> WindowReader::Positions() {
  std::lock_guard lock(mutex_);
  return positions_;
}

std::vector<WindowReader::Stamp> WindowReader::Played() {
  std::lock_guard lock(mutex_);
  return played_;
}

std::string WriteSongOfRows(const std::string& dir, uint32_t rows) {
  // For 140 rows: fullPatterns = 139/64 = 2 and lastRows = 12, so the orders are {0,0,1}, with a
  // break at pattern 1 row 11. For 128 rows, lastRows = 64 and no break is written.
  const uint32_t fullPatterns = (rows - 1) / 64;
  const uint32_t lastRows = rows - 64 * fullPatterns;
  std::vector<int8_t> saw(64);
  for (size_t i = 0; i < saw.size(); ++i)
    saw[i] = static_cast<int8_t>(static_cast<int>(i) * 4 - 128);
  ModWriter song;
  song.Title("rows").Sample(
      1, {.name = "saw", .data = saw, .volume = 48, .loopStartWords = 0, .loopLengthWords = 32});
  std::vector<uint8_t> orders(fullPatterns, 0);
  orders.push_back(1);
  song.Orders(orders);
  const uint16_t periods[] = {PERIOD_C2, PERIOD_C3, PERIOD_C1, 320};
  for (int pattern = 0; pattern < 2; ++pattern) {
    for (int row = 0; row < 64; row += 16) {
      song.Cell(pattern, row, 0, {.sample = 1, .period = periods[(row / 16) % 4]});
    }
  }
  if (lastRows < 64) {
    song.Cell(1, static_cast<int>(lastRows - 1), 1, {.effect = 0xD, .param = 0});
  }
  return song.Write(dir, "rows" + std::to_string(rows) + ".mod");
}

void UseOutput(uint32_t rate, uint32_t bits, uint32_t channels) {
  Playback.SampleRate = rate;
  Playback.Output16Bit = bits == 16 ? 1 : 0;
  Playback.OutputChannels = channels;
}

std::vector<uint32_t> PlayedBuffers(const std::vector<PlayedData>& played) {
  std::vector<uint32_t> buffers;
  // Buffer i has DATA at 2i and MESSAGE at 2i+1, so instruction 10 maps to buffer 5.
  for (const PlayedData& data : played) buffers.push_back(data.instruction / 2);
  return buffers;
}

std::vector<std::vector<uint8_t>> ReferenceBuffers(uint64_t maxBuffers) {
  std::vector<std::vector<uint8_t>> buffers;
  RenderSongThroughBuffers(
      [&](const uint8_t* data, size_t size) {
        buffers.emplace_back(data, data + size);
        return true;
      },
      maxBuffers);
  return buffers;
}

}  // namespace corvina::test
