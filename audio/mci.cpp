#include "audio/mci.h"

#include <atomic>

#include "audio/sdl_device.h"

namespace corvina {

namespace {
std::atomic<AudioDevice*> gDevice{nullptr};

AudioDevice& SdlDevice() {
  // Never destroyed: the player may still be closing it while the program exits.
  static SdlAudioDevice* const device = new SdlAudioDevice;
  return *device;
}
}  // namespace

void InstallAudioDevice(AudioDevice* device) {
  gDevice.store(device);
}

AudioDevice& CurrentAudioDevice() {
  AudioDevice* device = gDevice.load();
  return device != nullptr ? *device : SdlDevice();
}

}  // namespace corvina
