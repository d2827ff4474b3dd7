// The device commands of a song's set-up, the error box, and the audio window's reactions to
// the device's notifications, checked against a recording device.
#include "audio/wave_device.h"

#include <gtest/gtest.h>

#include "audio/audio_thread.h"
#include "audio/mci.h"
#include "engine/engine_state.h"
#include "tests/audio/audio_fixture.h"

namespace corvina::test {
namespace {

constexpr uint16_t kAmp = 1;  // the recording device numbers its opens from 1
constexpr uint16_t kWave = 2;

class WaveDeviceTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    window_.Open();
    Device.AudioWindow = &window_;
  }
  void TearDown() override {
    window_.Close();
    AudioTest::TearDown();
  }

  CommandRecord Acquire(uint16_t device) const {
    return {.deviceId = device, .message = MCI_ACQUIREDEVICE, .flags = MCI_WAIT};
  }
  // A wave set command as ProbeWaveFormat's block leaves it, with `bits` and `rate`.
  CommandRecord WaveSet(uint32_t flag, uint32_t channels, uint32_t rate, uint32_t bits) const {
    return {.deviceId = kWave,
            .message = MCI_SET,
            .flags = MCI_WAIT | flag,
            .hasParams = true,
            .channels = channels,
            .samplesPerSec = rate,
            .bitsPerSample = bits,
            .timeFormat = MCI_FORMAT_BYTES};
  }
  CommandRecord Tone(uint16_t device, uint32_t flag, uint32_t level) {
    return {.deviceId = device,
            .message = MCI_SET,
            .flags = MCI_NOTIFY | MCI_SET_AUDIO | flag,
            .hasParams = true,
            .callback = &window_,
            .level = level};
  }

  WindowQueue window_;
  RecordingAudioDevice device_;
  ScriptedFrontEnd boxes_;
};

void ExpectCommands(const std::vector<CommandRecord>& expected,
                    const std::vector<CommandRecord>& actual) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "command " << i << "\n  expected " << Describe(expected[i])
                                      << "\n  actual   " << Describe(actual[i]);
  }
}

// OpenAudioDevice sends the whole set-up in order, with every argument.
TEST_F(WaveDeviceTest, OpenSendsTheSetUpInOrder) {
  UseOutput(44100, 16, 1);
  Playback.OutputVolume = 77;
  Playback.AmpBalance = 40;
  Playback.AmpBass = 60;
  Playback.AmpTreble = 70;
  Playback.OutputChannels = 2;
  ComputeRowLength(Engine,
                   PlaybackFormat());  // 10 584 values per reference row at 44 100 Hz stereo

  ASSERT_EQ(OpenAudioDevice(), 0u);

  const std::vector<CommandRecord> expected = {
      {.deviceId = 0,
       .message = MCI_OPEN,
       .flags = 0x3002,
       .hasParams = true,
       .callback = &window_,
       .deviceType = 0x00010009},
      {.deviceId = 0,
       .message = MCI_OPEN,
       .flags = 0x3802,
       .hasParams = true,
       .callback = &window_,
       .deviceType = 0x00010007,
       .element = Pool.DevicePlaylist.data()},
      {.deviceId = kWave,
       .message = MCI_GETDEVCAPS,
       .flags = 0x602,
       .hasParams = true,
       .item = 17,
       .formatTag = 1,
       .formatMode = 4,
       .channels = 2,
       .samplesPerSec = 22050,
       .bitsPerSample = 8},
      WaveSet(0x10000000, 2, 44100, 8),
      WaveSet(0x01000000, 2, 44100, 8),
      WaveSet(0x80000000, 2, 44100, 8),
      WaveSet(0x00010000, 2, 44100, 8),
      Acquire(kWave),
      Tone(kWave, MCI_SET_VOLUME, 77),
      Acquire(kAmp),
      Tone(kAmp, MCI_AMP_SET_BALANCE, 40),
      Acquire(kAmp),
      Tone(kAmp, MCI_AMP_SET_BASS, 60),
      Acquire(kAmp),
      Tone(kAmp, MCI_AMP_SET_TREBLE, 70),
      Acquire(kWave),
      WaveSet(0x80000000, 2, 44100, 16),
      Acquire(kWave),
      WaveSet(0x01000000, 2, 44100, 16),
      {.deviceId = kWave,
       .message = MCI_SET_POSITION_ADVISE,
       .flags = 0x102,
       .hasParams = true,
       .callback = &window_,
       .units = 21168},
  };
  ExpectCommands(expected, device_.Commands());
  EXPECT_EQ(Tone(kWave, MCI_SET_VOLUME, 77).flags, 0x00081001u);
  EXPECT_EQ(Tone(kAmp, MCI_AMP_SET_BALANCE, 0).flags, 0x00101001u);
  EXPECT_EQ(Tone(kAmp, MCI_AMP_SET_BASS, 0).flags, 0x00801001u);
  EXPECT_EQ(Tone(kAmp, MCI_AMP_SET_TREBLE, 0).flags, 0x00401001u);
  EXPECT_EQ(Device.WaveDeviceId, kWave);
  EXPECT_EQ(Device.AmpMixerDeviceId, kAmp);
  EXPECT_EQ(Device.AmpMixerOpen, 1u);
  EXPECT_EQ(Device.StereoOutput, 1u);
  EXPECT_EQ(Playback.OutputChannels, 2u);
  EXPECT_EQ(Playback.Output16Bit, 1u);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// 16 bits are tried first whatever is asked; 8 bits are set again unless 16 were asked and
// accepted. A refused stereo probe gives mono at every width.
TEST_F(WaveDeviceTest, BitsAndChannelsNegotiation) {
  struct Case {
    uint32_t askedBits;
    bool accept16;
    bool acceptStereo;
    std::vector<uint32_t> bitSets;  // bits of the SetBitsPerSample commands, in order
    uint32_t output16Bit;
    uint32_t channels;
  };
  const Case cases[] = {
      {16, true, true, {16}, 1, 2},     {8, true, true, {16, 8}, 0, 2},
      {16, false, true, {16, 8}, 0, 2}, {8, false, false, {16, 8}, 0, 1},
      {16, true, false, {16}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.askedBits << " accept16 " << c.accept16
                                    << " stereo " << c.acceptStereo);
    device_.ClearCommands();
    UseOutput(22050, c.askedBits, 2);
    device_.SetResults([&](const CommandRecord& r) -> uint32_t {
      if (r.message == MCI_GETDEVCAPS && !c.acceptStereo)
        return 0x00010000 | MCIERR_UNSUPPORTED_FORMAT;
      if (r.message == MCI_SET && r.flags == (MCI_WAIT | MCI_WAVE_SET_BITSPERSAMPLE) &&
          r.bitsPerSample == 16 && !c.accept16) {
        return MCIERR_UNSUPPORTED_FORMAT;
      }
      return 0;
    });
    ASSERT_EQ(OpenAudioDevice(), 0u);
    std::vector<uint32_t> bitSets;
    std::vector<uint32_t> channelSets;
    const auto commands = device_.Commands();
    for (size_t i = 0; i < commands.size(); ++i) {
      const CommandRecord& r = commands[i];
      if (r.message != MCI_SET || r.deviceId == 0) continue;
      if (r.flags == (MCI_WAIT | MCI_WAVE_SET_CHANNELS)) channelSets.push_back(r.channels);
      // SetBitsPerSample's commands follow the tone controls (not the 8-bit base setting).
      if (r.flags == (MCI_WAIT | MCI_WAVE_SET_BITSPERSAMPLE) && i > 8)
        bitSets.push_back(r.bitsPerSample);
    }
    EXPECT_EQ(bitSets, c.bitSets);
    EXPECT_EQ(channelSets, std::vector<uint32_t>{c.channels});
    EXPECT_EQ(Playback.Output16Bit, c.output16Bit);
    EXPECT_EQ(Playback.OutputChannels, c.channels);
    EXPECT_EQ(Device.StereoOutput, c.channels - 1);
  }
}

// The position advice asks for SampleRate x ReferenceRowLength / 22050 bytes.
TEST_F(WaveDeviceTest, PositionAdviseUnits) {
  struct Case {
    uint32_t rate;
    uint32_t channels;
    uint32_t tempoScale;
    uint32_t units;
  };
  const Case cases[] = {
      {44100, 2, 100, 21168},  // 44100 x 10584 / 22050
      {22050, 1, 100, 2646},
      {11025, 1, 100, 661},   // 11025 x 1322 / 22050, truncated
      {44100, 1, 50, 21168},  // row of 10584 values at half tempo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Playback.SampleRate = c.rate;
    Playback.OutputChannels = c.channels;
    Playback.TempoScale = c.tempoScale;
    ComputeRowLength(Engine, PlaybackFormat());
    device_.ClearCommands();
    SetPositionAdvise();
    const auto commands = device_.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].units, c.units);
  }
}

// A wave-audio device that cannot be opened shows "<text> OPEN" and stops the set-up; an
// amp-mixer that cannot be opened only drops the tone controls.
TEST_F(WaveDeviceTest, OpenFailures) {
  device_.SetErrorText(MCIERR_DEVICE_OPEN_FAILED, "The audio device could not be opened: busy");
  device_.SetResults([](const CommandRecord& r) -> uint32_t {
    if (r.message != MCI_OPEN) return 0;
    return r.deviceType == 0x00010007 ? 0x00020000 | MCIERR_DEVICE_OPEN_FAILED
                                      : MCIERR_INVALID_DEVICE_TYPE;
  });
  EXPECT_EQ(OpenAudioDevice(), 1u);
  EXPECT_EQ(device_.Commands().size(), 2u);
  EXPECT_EQ(Device.AmpMixerOpen, 0u);
  const auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The audio device could not be opened: busy OPEN");
  EXPECT_EQ(boxes[0].title, "Corvina");
  EXPECT_EQ(boxes[0].style, 0x4046u);
  EXPECT_EQ(boxes[0].windowId, 1u);
  EXPECT_EQ(boxes_.Alarms(), 0);

  // Only the amp-mixer fails: no balance, bass or treble, nothing shown.
  device_.ClearCommands();
  device_.SetResults([](const CommandRecord& r) -> uint32_t {
    return r.message == MCI_OPEN && r.deviceType == 0x00010009 ? MCIERR_INVALID_DEVICE_TYPE : 0;
  });
  EXPECT_EQ(OpenAudioDevice(), 0u);
  for (const CommandRecord& r : device_.Commands()) {
    EXPECT_EQ(r.flags & (MCI_AMP_SET_BALANCE | MCI_AMP_SET_BASS | MCI_AMP_SET_TREBLE), 0u)
        << Describe(r);
  }
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

// A refused rate shows "<text> SET SAMPLES PER SEC" and the set-up goes on; a code the device
// has no text for shows nothing.
TEST_F(WaveDeviceTest, RateRefusedAndUnknownErrorText) {
  device_.SetErrorText(MCIERR_UNSUPPORTED_FORMAT, "Unsupported rate.");
  device_.SetResults([](const CommandRecord& r) -> uint32_t {
    return r.flags == (MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC) && r.bitsPerSample == 16
               ? MCIERR_UNSUPPORTED_FORMAT
               : 0;
  });
  UseOutput(44100, 16, 2);
  EXPECT_EQ(OpenAudioDevice(), 0u);
  EXPECT_EQ(device_.Commands().back().message, MCI_SET_POSITION_ADVISE);
  auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unsupported rate. SET SAMPLES PER SEC");

  ShowMciError(4242, MCI_NAME_PLAY);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  // Only the low 16 bits of the code reach the text lookup.
  ShowMciError(0x00070000 | MCIERR_UNSUPPORTED_FORMAT, MCI_NAME_PLAY);
  boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Unsupported rate. PLAY");
}

// Volume needs the audio window; stop and close go only to devices ever opened; play, pause
// and resume acquire first.
TEST_F(WaveDeviceTest, PlaybackCommands) {
  Device.AudioWindow = nullptr;
  SetWaveVolume(50);
  StopPlayback();
  CloseAudioDevices();
  EXPECT_TRUE(device_.Commands().empty());

  Device.AudioWindow = &window_;
  OpenAudioDevice();
  device_.ClearCommands();
  StartPlayback();
  PausePlayback();
  ResumePlayback();
  StopPlayback();
  CloseAudioDevices();
  CloseAudioDevices();  // again, to the stale ids
  const std::vector<CommandRecord> expected = {
      Acquire(kWave),
      {.deviceId = kWave,
       .message = MCI_PLAY,
       .flags = MCI_NOTIFY,
       .userParm = 2011,
       .hasParams = true,
       .callback = &window_},
      Acquire(kWave),
      {.deviceId = kWave, .message = MCI_PAUSE, .flags = MCI_WAIT},
      Acquire(kWave),
      {.deviceId = kWave, .message = MCI_RESUME, .flags = MCI_WAIT},
      {.deviceId = kWave, .message = MCI_STOP, .flags = MCI_WAIT},
      {.deviceId = kWave, .message = MCI_CLOSE, .flags = MCI_WAIT},
      {.deviceId = kAmp, .message = MCI_CLOSE, .flags = MCI_WAIT},
      {.deviceId = kWave, .message = MCI_CLOSE, .flags = MCI_WAIT},
      {.deviceId = kAmp, .message = MCI_CLOSE, .flags = MCI_WAIT},
  };
  ExpectCommands(expected, device_.Commands());
}

// Notifications of the play command: success with the play's user parameter ends the song with
// the diagnostic line; superseded and aborted do nothing; an error shows "<text> PLAY" and
// resumes; other commands and other user parameters are ignored.
TEST_F(WaveDeviceTest, PlayNotifications) {
  device_.SetErrorText(5300, "The device failed.");
  Device.WaveDeviceId = kWave;
  auto notify = [](uint32_t code, uint32_t user, uint32_t command) {
    AudioWindowProc(MM_MCINOTIFY, code | (user << 16), kWave | (command << 16));
  };
  struct Case {
    uint32_t code;
    uint32_t user;
    uint32_t command;
    bool songEnds;
    size_t boxes;
    size_t commands;  // acquire + resume after an error
  };
  const Case cases[] = {
      {MCI_NOTIFY_SUCCESSFUL, 2011, MCI_PLAY, true, 0, 0},
      {MCI_NOTIFY_SUCCESSFUL, 2012, MCI_PLAY, false, 0, 0},
      {MCI_NOTIFY_SUPERSEDED, 2011, MCI_PLAY, false, 0, 0},
      {MCI_NOTIFY_ABORTED, 2011, MCI_PLAY, false, 0, 0},
      {5300, 2011, MCI_PLAY, false, 1, 2},
      {MCI_NOTIFY_SUCCESSFUL, 2011, MCI_SET, false, 0, 0},
      {5300, 0, MCI_ACQUIREDEVICE, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.user << "/" << c.command);
    Flags.RefillBlocked = 0;
    Sync.SongEndSem.Reset();
    device_.ClearCommands();
    const size_t boxesBefore = boxes_.Boxes().size();
    testing::internal::CaptureStderr();
    notify(c.code, c.user, c.command);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Sync.SongEndSem.IsPosted(), c.songEnds);
    EXPECT_EQ(Flags.RefillBlocked, c.songEnds ? 1u : 0u);
    EXPECT_EQ(err, "");  // the song-end diagnostic line needs CORVINA_DEBUG
    EXPECT_EQ(boxes_.Boxes().size(), boxesBefore + c.boxes);
    EXPECT_EQ(device_.Commands().size(), c.commands);
  }
  EXPECT_EQ(boxes_.Boxes().back().text, "The device failed. PLAY");
  EXPECT_EQ(device_.Commands().size(), 0u);  // the last case sent nothing
}

// A position notification sets PlayedPosition = ((p div 100) x rate div 3000) x 100, doubled
// in 16-bit output, in 32-bit arithmetic, and wakes the display thread.
TEST_F(WaveDeviceTest, PlayedPositionFromNotification) {
  struct Case {
    uint32_t rate;
    uint32_t bits;
    uint32_t position;  // 1/3000 s
    uint32_t played;
  };
  const Case cases[] = {
      {22050, 8, 3000, 22000},    // one second: 30 x 22050 / 3000 = 220 (truncated), x 100
      {22050, 8, 99, 0},          // below 100 units nothing counts
      {22050, 8, 199, 700},       // 1 x 22050 / 3000 = 7
      {44100, 16, 6000, 176400},  // 60 x 44100 / 3000 = 882, x 100, doubled
      {11025, 8, 4567, 16500},    // 45 x 11025 / 3000 = 165
      // (p div 100) x rate wraps at 2^32: 97400 x 44100 - 2^32 = 372704, / 3000 = 124.
      {44100, 8, 9740000, 12400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    UseOutput(c.rate, c.bits, 1);
    Sync.DisplaySem.Reset();
    AudioWindowProc(MM_MCIPOSITIONCHANGE, kWave, c.position);
    EXPECT_EQ(Device.PlayedPosition, c.played);
    EXPECT_TRUE(Sync.DisplaySem.IsPosted());
  }
}

}  // namespace
}  // namespace corvina::test
