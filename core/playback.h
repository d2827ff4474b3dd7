// Playback settings: read by the engines, the device layer and the window. The settings
// file fills them, the device confirms Output16Bit and decides OutputChannels.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvina {

inline constexpr uint32_t DEFAULT_SAMPLE_RATE = 22050;
inline constexpr uint32_t DEFAULT_TEMPO_SCALE = 100;
inline constexpr uint32_t DEFAULT_OUTPUT_VOLUME = 100;
inline constexpr uint32_t DEFAULT_AMP_LEVEL = 50;

// How songs are played. Tracker: each format as the trackers that wrote its songs played it
// (the default). Exact: the renders of the original rules, byte for byte.
enum class PlaybackMode : uint32_t { Tracker = 0, Exact = 1 };

struct PlaybackSettings {
  std::atomic<uint32_t> SampleRate{DEFAULT_SAMPLE_RATE};      // 44100, 22050 or 11025
  std::atomic<uint32_t> Output16Bit{1};                       // 1: 16-bit output requested/used
  std::atomic<uint32_t> OutputChannels{1};                    // 1 or 2, decided by the device
  std::atomic<uint32_t> TempoScale{DEFAULT_TEMPO_SCALE};      // percent
  std::atomic<uint32_t> OutputVolume{DEFAULT_OUTPUT_VOLUME};  // 0..100
  std::atomic<uint32_t> AmpBalance{DEFAULT_AMP_LEVEL};
  std::atomic<uint32_t> AmpBass{DEFAULT_AMP_LEVEL};
  std::atomic<uint32_t> AmpTreble{DEFAULT_AMP_LEVEL};
  std::atomic<uint32_t> GraphicsOn{0};
  std::atomic<PlaybackMode> Mode{PlaybackMode::Tracker};  // taken when the next song starts

  // Back to the defaults.
  void Reset();
};

extern PlaybackSettings Playback;

// The output one rendering produces: rate, width, channels, tempo scale and playback mode.
struct OutputFormat {
  uint32_t SampleRate = DEFAULT_SAMPLE_RATE;  // 44100, 22050 or 11025
  bool Output16Bit = true;                    // signed 16-bit, else unsigned 8-bit values
  uint32_t OutputChannels = 1;                // 1 or 2
  uint32_t TempoScale = DEFAULT_TEMPO_SCALE;  // percent
  PlaybackMode Mode = PlaybackMode::Tracker;
};

// The output format the playback settings describe now.
OutputFormat PlaybackFormat();

}  // namespace corvina
