/*
 * Drives the player's audio by sending MCI-style commands to CurrentAudioDevice. Device ids and
 * flags are kept in the shared Device record, and the output format in Playback. OpenAudioDevice
 * fixes the order: the amp-mixer first (optional), then the wave device on the pool's playlist,
 * the stereo probe and base settings, volume and tone levels, bit depth, rate and position advise.
 * Play, pause, resume, stop and close then reuse Device.WaveDeviceId, and failed commands are
 * reported through ShowMciError's message box.
 */
#include "audio/wave_device.h"

#include <string>

#include "audio/buffer_pool.h"
#include "audio/device_state.h"
#include "audio/mci.h"
#include "core/message_box.h"
#include "core/playback.h"
#include "engine/engine_state.h"

namespace corvina {

// The order must match the MciCommand enum. ShowMciError indexes it with at(), so an index past 8
// throws std::out_of_range.
const std::array<const char*, 9> MciCommandNames = {
    "OPEN",          "PLAY",         "SET SAMPLES PER SEC",
    "ACQIRE DEVICE", "OPEN AMP MIX", "SET AMP BALANCE",
    "SET VOLUME",    "SET BASS",     "SET TREBLE"};

namespace {

constexpr uint32_t kDeviceOrdinal1 = 0x00010000;  // ordinal 1 in the high word of a device type
constexpr uint32_t kReferenceRate = 22050;

// The parameter blocks reused from call to call (player thread).
struct Blocks {
  MCI_OPEN_PARMS WaveOpen;
  MCI_OPEN_PARMS AmpOpen;
  MCI_WAVE_GETDEVCAPS_PARMS Caps;
  MCI_WAVE_SET_PARMS WaveSet;
};
// The blocks persist between calls: StartPlayback passes WaveOpen again as MCI_PLAY's parameters.
// SetBitsPerSample and SetSamplesPerSec change single fields of the WaveSet block that
// ProbeWaveFormat filled.
Blocks gBlocks;

uint32_t Send(uint16_t device, uint16_t message, uint32_t flags, MCI_GENERIC_PARMS* params,
              uint16_t userParm = 0) {
  return CurrentAudioDevice().SendCommand(device, message, flags, params, userParm);
}

// Every command that changes a shareable device is preceded by this; its result is not used.
void Acquire(uint16_t device) {
  Send(device, MCI_ACQUIREDEVICE, MCI_WAIT, nullptr);
}

bool Succeeded(uint32_t result) {
  // Only the low word carries the error; for example 0x00050000 counts as success.
  return (result & 0xFFFF) == 0;
}

void SetTone(uint32_t flag, uint32_t value) {
  // Without an amp-mixer, tone levels are dropped without any message.
  if (Device.AmpMixerOpen == 0) return;
  const uint16_t amp = Device.AmpMixerDeviceId;
  Acquire(amp);
  MCI_AMP_SET_PARMS set;
  set.Callback = Device.AudioWindow;
  set.Audio = MCI_SET_AUDIO_ALL;
  set.Level = value;
  Send(amp, MCI_SET, MCI_NOTIFY | MCI_SET_AUDIO | flag, &set);
}

}  // namespace

uint32_t OpenAudioDevice() {
  OpenAmpMixer();
  // A missing amp-mixer is not fatal. Only a failure of the wave device stops the setup, before
  // any other command is sent.
  if (OpenWaveDevice() != 0) return 1;
  ProbeWaveFormat();
  SetWaveVolume(Playback.OutputVolume);
  SetAmpBalance(Playback.AmpBalance);
  SetAmpBass(Playback.AmpBass);
  SetAmpTreble(Playback.AmpTreble);
  // Sent after ProbeWaveFormat, so these override its base settings of 8 bits and the current
  // rate.
  SetBitsPerSample(Playback.Output16Bit != 0 ? 16 : 8);
  SetSamplesPerSec(Playback.SampleRate);
  SetPositionAdvise();
  return 0;
}

uint32_t OpenAmpMixer() {
  MCI_OPEN_PARMS& open = gBlocks.AmpOpen;
  open.Callback = Device.AudioWindow;
  open.DeviceType = kDeviceOrdinal1 | MCI_DEVTYPE_AUDIO_AMPMIX;
  open.Element = nullptr;
  open.Alias = 0;
  const uint32_t result =
      Send(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE, &open);
  // DeviceId is stored even on failure; CloseAudioDevices later closes whatever nonzero id it
  // holds.
  Device.AmpMixerOpen = result == 0 ? 1 : 0;
  Device.AmpMixerDeviceId = open.DeviceId;
  return 0;
}

uint32_t OpenWaveDevice() {
  MCI_OPEN_PARMS& open = gBlocks.WaveOpen;
  open.Callback = Device.AudioWindow;
  open.DeviceType = kDeviceOrdinal1 | MCI_DEVTYPE_WAVEFORM_AUDIO;
  open.Element = Pool.DevicePlaylist.data();
  open.Alias = 0;
  const uint32_t result = Send(
      0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE, &open);
  // Stored before the result is checked, so StopPlayback and CloseAudioDevices act on whatever id
  // the open returned.
  Device.WaveDeviceId = open.DeviceId;
  if (result != 0) {
    ShowMciError(result, MCI_NAME_OPEN);
    return 1;
  }
  return 0;
}

void ProbeWaveFormat() {
  const uint16_t wave = Device.WaveDeviceId;
  MCI_WAVE_GETDEVCAPS_PARMS& caps = gBlocks.Caps;
  // The block is cleared first so that no field from an earlier query carries into this one.
  caps = MCI_WAVE_GETDEVCAPS_PARMS{};
  caps.Item = MCI_GETDEVCAPS_WAVE_FORMAT;
  caps.BitsPerSample = 8;
  caps.FormatTag = WAVE_FORMAT_PCM;
  caps.SamplesPerSec = 22050;
  caps.Channels = 2;
  caps.FormatMode = MCI_PLAY;
  const uint32_t probe =
      Send(wave, MCI_GETDEVCAPS, MCI_WAIT | MCI_GETDEVCAPS_ITEM | MCI_GETDEVCAPS_EXTENDED, &caps);
  // Stereo is assumed only when the device accepts 8-bit, 22050 Hz, two-channel PCM;
  // OutputChannels is then 2, otherwise 1.
  Device.StereoOutput = Succeeded(probe) ? 1 : 0;
  Playback.OutputChannels = Device.StereoOutput + 1;

  MCI_WAVE_SET_PARMS& set = gBlocks.WaveSet;
  set = MCI_WAVE_SET_PARMS{};
  set.TimeFormat = MCI_FORMAT_BYTES;
  set.Audio = 0;
  set.Channels = Playback.OutputChannels;
  set.SamplesPerSec = Playback.SampleRate;
  set.BitsPerSample = 8;
  // Each setting is sent as its own command, and their results are not checked.
  Send(wave, MCI_SET, MCI_WAIT | MCI_WAVE_SET_CHANNELS, &set);
  Send(wave, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC, &set);
  Send(wave, MCI_SET, MCI_WAIT | MCI_WAVE_SET_BITSPERSAMPLE, &set);
  Send(wave, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, &set);
}

void SetWaveVolume(uint32_t level) {
  WindowQueue* window = Device.AudioWindow;
  if (window == nullptr) return;
  const uint16_t wave = Device.WaveDeviceId;
  Acquire(wave);
  MCI_SET_PARMS set;
  set.Callback = window;
  set.Audio = MCI_SET_AUDIO_ALL;
  set.Level = level;
  const uint32_t result = Send(wave, MCI_SET, MCI_NOTIFY | MCI_SET_AUDIO | MCI_SET_VOLUME, &set);
  if (result != 0) ShowMciError(result, MCI_NAME_SET_VOLUME);
}

void SetAmpBalance(uint32_t value) {
  SetTone(MCI_AMP_SET_BALANCE, value);
}
void SetAmpBass(uint32_t value) {
  SetTone(MCI_AMP_SET_BASS, value);
}
void SetAmpTreble(uint32_t value) {
  SetTone(MCI_AMP_SET_TREBLE, value);
}

void SetBitsPerSample(uint32_t bits) {
  const uint16_t wave = Device.WaveDeviceId;
  Acquire(wave);
  MCI_WAVE_SET_PARMS& set = gBlocks.WaveSet;
  // 16 bits is tried whatever was asked. So a request for 8 bits on a card that accepts 16 still
  // ends with an explicit 8-bit set below.
  set.BitsPerSample = 16;
  const bool accepted = Succeeded(Send(wave, MCI_SET, MCI_WAIT | MCI_WAVE_SET_BITSPERSAMPLE, &set));
  Playback.Output16Bit = accepted && bits == 16 ? 1 : 0;
  if (!(accepted && bits == 16)) {
    set.BitsPerSample = 8;
    Send(wave, MCI_SET, MCI_WAIT | MCI_WAVE_SET_BITSPERSAMPLE, &set);
  }
}

void SetSamplesPerSec(uint32_t rate) {
  const uint16_t wave = Device.WaveDeviceId;
  Acquire(wave);
  MCI_WAVE_SET_PARMS& set = gBlocks.WaveSet;
  set.SamplesPerSec = rate;
  const uint32_t result = Send(wave, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC, &set);
  if (result != 0) ShowMciError(result, MCI_NAME_SET_SAMPLES_PER_SEC);
}

void SetPositionAdvise() {
  MCI_POSITION_PARMS advise;
  advise.Callback = Device.AudioWindow;
  // For example, SampleRate 44100 with ReferenceRowLength 882 gives 44100 x 882 / 22050 = 1764
  // units.
  advise.Units = Playback.SampleRate * Engine.ReferenceRowLength / kReferenceRate;
  Send(Device.WaveDeviceId, MCI_SET_POSITION_ADVISE, MCI_WAIT | MCI_SET_POSITION_ADVISE_ON,
       &advise);
}

void StartPlayback() {
  const uint16_t wave = Device.WaveDeviceId;
  Acquire(wave);
  // PLAY_USER_PARM is sent with the play so that its completion notice can be told apart from
  // others.
  const uint32_t result = Send(wave, MCI_PLAY, MCI_NOTIFY, &gBlocks.WaveOpen, PLAY_USER_PARM);
  if (result != 0) ShowMciError(result, MCI_NAME_PLAY);
}

void PausePlayback() {
  const uint16_t wave = Device.WaveDeviceId;
  Acquire(wave);
  Send(wave, MCI_PAUSE, MCI_WAIT, nullptr);
}

void ResumePlayback() {
  const uint16_t wave = Device.WaveDeviceId;
  Acquire(wave);
  const uint32_t result = Send(wave, MCI_RESUME, MCI_WAIT, nullptr);
  if (result != 0) ShowMciError(result, MCI_NAME_PLAY);
}

void StopPlayback() {
  const uint16_t wave = Device.WaveDeviceId;
  // An id of 0 means no wave device was opened, and nothing is sent.
  if (wave != 0) Send(wave, MCI_STOP, MCI_WAIT, nullptr);
}

void CloseAudioDevices() {
  const uint16_t wave = Device.WaveDeviceId;
  if (wave != 0) Send(wave, MCI_CLOSE, MCI_WAIT, nullptr);
  const uint16_t amp = Device.AmpMixerDeviceId;
  if (amp != 0) Send(amp, MCI_CLOSE, MCI_WAIT, nullptr);
}

void ShowMciError(uint32_t code, uint32_t command) {
  char text[128];
  // Only the low word of the code is looked up. A code the device cannot describe shows no box.
  if (CurrentAudioDevice().GetErrorString(code & 0xFFFF, text, sizeof text) != 0) return;
  MessageBoxRequest request;
  request.text = std::string(text) + " " + MciCommandNames.at(command);
  request.title = Messages.AppTitle;
  request.style = MB_CANCEL | MB_ICONHAND | MB_MOVEABLE;
  request.windowId = MCI_ERROR_BOX_ID;
  // The owner is the audio window, not the main dialog.
  request.hasOwner = false;
  CurrentMessageFrontEnd().ShowMessageBox(request);
}

}  // namespace corvina
