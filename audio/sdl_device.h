// The wave-audio device and amp-mixer over SDL2 audio. SDL's audio callback walks the playlist
// and copies straight out of the rendered buffers into SDL's own short buffer (about 46 ms), so
// a stop or pause is heard at once and every rendered buffer ahead is the device's cushion.
// SDL converts to whatever the sound card needs. SDL_AUDIODRIVER chooses the SDL driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "audio/mci.h"

namespace corvina {

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice();
  ~SdlAudioDevice() override;  // closes what is still open
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  uint32_t SendCommand(uint16_t deviceId, uint16_t message, uint32_t flags,
                       MCI_GENERIC_PARMS* params, uint16_t userParm) override;
  uint32_t GetErrorString(uint32_t code, char* text, uint16_t size) override;

 private:
  struct Wave;
  struct Amp;

  uint32_t Open(uint32_t flags, MCI_OPEN_PARMS* params);
  uint32_t Close(uint16_t deviceId);
  uint32_t Set(uint16_t deviceId, uint32_t flags, MCI_GENERIC_PARMS* params);
  // Opens SDL's device (paused) in the wave's format; false, with the reason kept, on failure.
  bool OpenSdl(Wave& wave);
  uint32_t Play(Wave& wave, MCI_GENERIC_PARMS* params, uint16_t userParm);
  uint32_t GetDevCaps(uint32_t flags, MCI_WAVE_GETDEVCAPS_PARMS* params);
  // Closes SDL's device: nothing it still holds is played; the next play opens it again.
  static void CloseSdl(Wave& wave);
  // Ends the play in progress, notifying `pendingPlayCode` unless it completed. `silence` closes
  // SDL's device, so the sound ends as soon as it can; otherwise it is only paused.
  void StopWalking(Wave& wave, uint32_t pendingPlayCode, bool silence);
  Wave* FindWave(uint16_t deviceId);
  uint16_t NextId();
  void Fail(std::string reason) { reason_ = std::move(reason); }

  std::mutex mutex_;  // one command at a time
  std::map<uint16_t, std::unique_ptr<Wave>> waves_;
  std::map<uint16_t, std::unique_ptr<Amp>> amps_;
  uint16_t lastId_ = 0;
  std::string reason_;  // SDL's reason for the last failed open or play

  // The amp-mixer levels the wave-audio output goes through (the last amp-mixer opened).
  std::atomic<uint32_t> balance_{50};
  std::atomic<uint32_t> bass_{50};
  std::atomic<uint32_t> treble_{50};
};

}  // namespace corvina
