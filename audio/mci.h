// The device layer: the command vocabulary the player uses to drive the wave-audio device and
// the amp-mixer, and the interface behind which the SDL device and the recording test device
// sit. A command is (device id, message, flags, parameter block, user parameter); it returns 0
// on success or an error code whose text GetErrorString gives.
#pragma once

#include <cstdint>

#include "audio/playlist.h"
#include "audio/window_queue.h"

namespace corvina {

// Command messages.
inline constexpr uint16_t MCI_OPEN = 1;
inline constexpr uint16_t MCI_CLOSE = 2;
inline constexpr uint16_t MCI_PLAY = 4;
inline constexpr uint16_t MCI_STOP = 6;
inline constexpr uint16_t MCI_PAUSE = 7;
inline constexpr uint16_t MCI_GETDEVCAPS = 9;
inline constexpr uint16_t MCI_SET = 12;
inline constexpr uint16_t MCI_SET_POSITION_ADVISE = 20;
inline constexpr uint16_t MCI_ACQUIREDEVICE = 23;
inline constexpr uint16_t MCI_RESUME = 29;

// Flags common to every command: notify the callback window when done, or wait until done.
inline constexpr uint32_t MCI_NOTIFY = 0x00000001;
inline constexpr uint32_t MCI_WAIT = 0x00000002;
// MCI_OPEN.
inline constexpr uint32_t MCI_OPEN_PLAYLIST = 0x00000800;
inline constexpr uint32_t MCI_OPEN_TYPE_ID = 0x00001000;
inline constexpr uint32_t MCI_OPEN_SHAREABLE = 0x00002000;
// MCI_GETDEVCAPS.
inline constexpr uint32_t MCI_GETDEVCAPS_ITEM = 0x00000200;
inline constexpr uint32_t MCI_GETDEVCAPS_EXTENDED = 0x00000400;
// MCI_SET_POSITION_ADVISE.
inline constexpr uint32_t MCI_SET_POSITION_ADVISE_ON = 0x00000100;
// MCI_SET.
inline constexpr uint32_t MCI_SET_AUDIO = 0x00001000;
inline constexpr uint32_t MCI_SET_TIME_FORMAT = 0x00010000;
inline constexpr uint32_t MCI_SET_VOLUME = 0x00080000;
inline constexpr uint32_t MCI_AMP_SET_BALANCE = 0x00100000;
inline constexpr uint32_t MCI_AMP_SET_TREBLE = 0x00400000;
inline constexpr uint32_t MCI_AMP_SET_BASS = 0x00800000;
inline constexpr uint32_t MCI_WAVE_SET_SAMPLESPERSEC = 0x01000000;
inline constexpr uint32_t MCI_WAVE_SET_CHANNELS = 0x10000000;
inline constexpr uint32_t MCI_WAVE_SET_BITSPERSAMPLE = 0x80000000;

// Values in parameter blocks.
inline constexpr uint32_t MCI_DEVTYPE_WAVEFORM_AUDIO = 7;
inline constexpr uint32_t MCI_DEVTYPE_AUDIO_AMPMIX = 9;
inline constexpr uint32_t MCI_GETDEVCAPS_WAVE_FORMAT = 17;
inline constexpr uint32_t WAVE_FORMAT_PCM = 1;
inline constexpr uint32_t MCI_FORMAT_BYTES = 11;
inline constexpr uint32_t MCI_SET_AUDIO_ALL = 0;

// Notifications delivered to the callback window.
inline constexpr uint32_t MM_MCINOTIFY = 0x0500;  // p1: code | user << 16; p2: id | command << 16
inline constexpr uint32_t MM_MCIPOSITIONCHANGE =
    0x0502;  // p1: id | user << 16; p2: position, 1/3000 s
inline constexpr uint32_t MM_MCIPLAYLISTMESSAGE = 0x0504;  // p1: id; p2: the MESSAGE operand
// Codes of MM_MCINOTIFY; any higher code is an error code.
inline constexpr uint32_t MCI_NOTIFY_SUCCESSFUL = 0;
inline constexpr uint32_t MCI_NOTIFY_SUPERSEDED = 1;
inline constexpr uint32_t MCI_NOTIFY_ABORTED = 2;
// Media positions are counted in these units per second.
inline constexpr uint32_t MMTIME_PER_SECOND = 3000;

// Error codes of our devices (all fit the low 16 bits the error box passes on).
inline constexpr uint32_t MCIERR_INVALID_DEVICE_ID = 5001;
inline constexpr uint32_t MCIERR_DEVICE_OPEN_FAILED = 5002;
inline constexpr uint32_t MCIERR_UNSUPPORTED_FORMAT = 5003;
inline constexpr uint32_t MCIERR_UNSUPPORTED_FUNCTION = 5004;
inline constexpr uint32_t MCIERR_MISSING_PARAMETER = 5005;
inline constexpr uint32_t MCIERR_OUTOFRANGE = 5006;
inline constexpr uint32_t MCIERR_INVALID_DEVICE_TYPE = 5007;
inline constexpr uint32_t MCIERR_NO_PLAYLIST = 5008;
inline constexpr uint32_t MCIERR_PLAYBACK_FAILED = 5009;
inline constexpr uint32_t MCIERR_DEVICE_BUSY = 5010;

// Parameter blocks. Every block derives from MCI_GENERIC_PARMS, whose callback window MCI_NOTIFY
// reports to, so any of them serves as the block of MCI_PLAY. A command receives the block as
// its MCI_GENERIC_PARMS; the device casts it back to the type the message and flags call for.
struct MCI_GENERIC_PARMS {
  WindowQueue* Callback = nullptr;
};

// MCI_OPEN: DeviceType carries the type in the low word and the ordinal in the high word;
// with MCI_OPEN_PLAYLIST, Element is the first of DEVICE_PLAYLIST_LENGTH instructions.
// The device writes DeviceId.
struct MCI_OPEN_PARMS : MCI_GENERIC_PARMS {
  uint16_t DeviceId = 0;
  uint32_t DeviceType = 0;
  PlaylistInstruction* Element = nullptr;
  uint32_t Alias = 0;
};

// MCI_GETDEVCAPS with item MCI_GETDEVCAPS_WAVE_FORMAT: can the device play this format?
struct MCI_WAVE_GETDEVCAPS_PARMS : MCI_GENERIC_PARMS {
  uint32_t Return = 0;
  uint32_t Item = 0;
  uint32_t Message = 0;
  uint32_t FormatTag = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t Channels = 0;
  uint32_t BitsPerSample = 0;
  uint32_t FormatMode = 0;
};

// MCI_SET with MCI_SET_AUDIO + MCI_SET_VOLUME on the wave-audio device.
struct MCI_SET_PARMS : MCI_GENERIC_PARMS {
  uint32_t TimeFormat = 0;
  uint32_t Speed = 0;
  uint32_t Audio = 0;  // channel: MCI_SET_AUDIO_ALL
  uint32_t Level = 0;  // 0..100
};

// MCI_SET with the MCI_WAVE_SET_* flags or MCI_SET_TIME_FORMAT on the wave-audio device.
struct MCI_WAVE_SET_PARMS : MCI_SET_PARMS {
  uint32_t FormatTag = 0;
  uint32_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t BitsPerSample = 0;
};

// MCI_SET with MCI_SET_AUDIO + one MCI_AMP_SET_* flag on the amp-mixer: Level 0..100, 50 neutral.
struct MCI_AMP_SET_PARMS : MCI_SET_PARMS {};

// MCI_SET_POSITION_ADVISE: a position notification every Units (in the time format set).
struct MCI_POSITION_PARMS : MCI_GENERIC_PARMS {
  uint32_t Units = 0;
  uint32_t UserParm = 0;
};

// The size of the device playlist a wave-audio device walks.
inline constexpr uint32_t DEVICE_PLAYLIST_LENGTH = 35;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Carries out `message` on device `deviceId` (0 for MCI_OPEN) with the block `params` of the
  // type the message and flags call for. Returns 0 or an error code. With MCI_NOTIFY the
  // completion is reported to the block's callback window as MM_MCINOTIFY with `userParm`.
  virtual uint32_t SendCommand(uint16_t deviceId, uint16_t message, uint32_t flags,
                               MCI_GENERIC_PARMS* params, uint16_t userParm) = 0;
  // Copies the text of error `code` into `text` (`size` bytes, terminated). Returns 0, or
  // non-zero (and copies nothing) for a code it does not know.
  virtual uint32_t GetErrorString(uint32_t code, char* text, uint16_t size) = 0;
};

// Installs the device every later command goes to; nullptr restores the SDL device.
// The device must outlive its installation.
void InstallAudioDevice(AudioDevice* device);
AudioDevice& CurrentAudioDevice();

}  // namespace corvina
