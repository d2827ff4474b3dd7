#include "audio/device_state.h"

namespace corvina {

DeviceState Device;

void DeviceState::Reset() {
  WaveDeviceId = 0;
  AmpMixerDeviceId = 0;
  AmpMixerOpen = 0;
  StereoOutput = 0;
  AudioWindow = nullptr;
  PlayedPosition = 0;
  PlayedTime = 0;
}

WindowQueue& AudioWindowQueue() {
  // Never destroyed: device threads may still post while the program exits.
  static WindowQueue* const queue = new WindowQueue;
  return *queue;
}

}  // namespace corvina
