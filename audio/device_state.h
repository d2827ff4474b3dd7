// The state of the audio devices that the rest of the program reads: device ids, the stereo
// decision, the audio window and the position the device has played.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/window_queue.h"

namespace corvina {

struct DeviceState {
  std::atomic<uint16_t> WaveDeviceId{0};      // last wave-audio open; kept by a close
  std::atomic<uint16_t> AmpMixerDeviceId{0};  // last amp-mixer open; kept by a close
  std::atomic<uint32_t> AmpMixerOpen{0};      // 1 when the last amp-mixer open succeeded
  std::atomic<uint32_t> StereoOutput{0};      // 1 when the device accepted the stereo probe
  // The audio thread's window while it exists, else null.
  std::atomic<WindowQueue*> AudioWindow{nullptr};
  // Sample frames played since the song started (times 2 in 16-bit output).
  std::atomic<uint32_t> PlayedPosition{0};
  // The same position as the device reports it, in MMTIME_PER_SECOND units: it wraps only
  // after weeks, where PlayedPosition's arithmetic wraps within an hour at 44.1 kHz.
  std::atomic<uint32_t> PlayedTime{0};

  // The state at program start.
  void Reset();
};
extern DeviceState Device;

// The one audio window of the program. It lives as long as the program, so a device that
// still holds its address after the audio thread ended posts into a closed queue, not freed memory.
WindowQueue& AudioWindowQueue();

}  // namespace corvina
