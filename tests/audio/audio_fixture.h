// Shared pieces of the audio tests: a fixture that resets the audio state records, songs of a
// chosen number of rows, and helpers that read what the device played.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/buffer_pool.h"
#include "audio/device_state.h"
#include "audio/recording_device.h"
#include "audio/window_queue.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {

// Resets the flags, semaphores, device state, buffer pool and display counter around each test
// (before the members of a derived fixture are made, so a device member stays installed).
class AudioTest : public CorvinaTest {
 protected:
  AudioTest();
  void TearDown() override;
};

void ResetAudioState();

// Plays songs through the SDL device the way the player thread does, with SDL's dummy driver
// unless a test chooses another; closes whatever is still open afterwards.
class DevicePlayTest : public AudioTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The player thread's set-up for the loaded song (open, prepare, wait for the audio window),
  // then the play command.
  void StartSong();
  // The player thread's tear-down: refills blocked, devices closed, buffers released.
  void EndSong();
};

// The audio window's queue, read by the test: position notifications are recorded with the
// time they arrived, and everything goes on to the audio window procedure (refills,
// PlayedPosition, the song's end).
class WindowReader {
 public:
  using Clock = std::chrono::steady_clock;
  struct Stamp {
    Clock::time_point at;
    uint32_t value;
  };
  WindowReader();
  ~WindowReader();
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;
  std::vector<Stamp> Positions();  // the notifications' positions (1/3000 s)
  std::vector<Stamp> Played();     // PlayedPosition after each notification

 private:
  WindowQueue window_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Stamp> positions_;
  std::vector<Stamp> played_;
};

// A 4-channel MOD song that plays `rows` rows at speed 6, tempo 125 and ends: full patterns,
// then a pattern break closing the last one. A looped saw-tooth sample sounds on channel 0 from
// the first row, a new note every 16 rows (so positions and masks change). rows >= 1.
std::string WriteSongOfRows(const std::string& dir, uint32_t rows);

// The output settings a test plays with: rate, 8 or 16 bits, 1 or 2 channels.
void UseOutput(uint32_t rate, uint32_t bits, uint32_t channels);

// Buffer indexes of the DATA instructions the device played, in order.
std::vector<uint32_t> PlayedBuffers(const std::vector<PlayedData>& played);

// The loaded song rendered through FillAudioBuffer in ring order: buffers whose render returned 0.
std::vector<std::vector<uint8_t>> ReferenceBuffers(uint64_t maxBuffers = 1000);

}  // namespace corvina::test
