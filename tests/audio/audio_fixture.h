// Shared pieces of the audio tests: a fixture that resets the audio state records, songs of a
// chosen number of rows, and helpers that read what the device played.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/buffer_pool.h"
#include "audio/device_state.h"
#include "audio/recording_device.h"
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
