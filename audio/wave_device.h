// The player's side of the devices: opening and configuring the wave-audio device and the
// amp-mixer for a song, starting, pausing, resuming, stopping and closing playback, and the
// error box for a failed command. Every command goes to CurrentAudioDevice().
#pragma once

#include <array>
#include <cstdint>

namespace corvina {

// The user parameter of MCI_PLAY, recognised in its completion.
inline constexpr uint16_t PLAY_USER_PARM = 2011;
// Window id of the error box.
inline constexpr uint32_t MCI_ERROR_BOX_ID = 1;

// Indexes into MciCommandNames, the names shown after an error text.
enum MciCommand : uint32_t {
  MCI_NAME_OPEN = 0,
  MCI_NAME_PLAY = 1,
  MCI_NAME_SET_SAMPLES_PER_SEC = 2,
  MCI_NAME_ACQUIRE = 3,
  MCI_NAME_OPEN_AMP_MIX = 4,
  MCI_NAME_SET_AMP_BALANCE = 5,
  MCI_NAME_SET_VOLUME = 6,
  MCI_NAME_SET_BASS = 7,
  MCI_NAME_SET_TREBLE = 8,
};
extern const std::array<const char*, 9> MciCommandNames;

// Opens and configures both devices for a song (player thread). Returns 1 when the wave-audio
// device cannot be opened (the error box has been shown), else 0. Afterwards Output16Bit,
// StereoOutput and OutputChannels are final.
uint32_t OpenAudioDevice();
// Opens the amp-mixer; AmpMixerOpen tells whether it worked. Returns 0.
uint32_t OpenAmpMixer();
// Opens the wave-audio device on the device playlist. 1 (after the error box) on failure.
uint32_t OpenWaveDevice();
// The stereo probe and the four base settings: channels, rate, 8 bits, byte time format.
void ProbeWaveFormat();
// The commands below are sent with the settings' values; see OpenAudioDevice for the order.
void SetWaveVolume(uint32_t level);  // only while the audio window exists
void SetAmpBalance(uint32_t value);  // the three tone controls only while AmpMixerOpen
void SetAmpBass(uint32_t value);
void SetAmpTreble(uint32_t value);
// Tries 16 bits whatever is asked; keeps them only when asked and accepted, else sets 8 bits.
void SetBitsPerSample(uint32_t bits);
void SetSamplesPerSec(uint32_t rate);
// A position notification every SampleRate x ReferenceRowLength / 22050 bytes.
void SetPositionAdvise();
// Starts the play command with notification to the audio window.
void StartPlayback();
void PausePlayback();
void ResumePlayback();
void StopPlayback();       // only when a wave-audio device was ever opened
void CloseAudioDevices();  // each device only when it was ever opened

// The error box: the device's text for `code`, one blank and MciCommandNames[command]. Shows
// nothing when the device has no text for the code.
void ShowMciError(uint32_t code, uint32_t command);

}  // namespace corvina
