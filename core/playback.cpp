/*
 * Holds the one process-wide settings object and takes snapshots of it. PlaybackFormat loads five
 * fields one by one with relaxed order, so a snapshot taken while another thread writes can mix
 * old and new values.
 */
#include "core/playback.h"

namespace corvina {

PlaybackSettings Playback;

// Puts each field back to the value its member initializer gives.
void PlaybackSettings::Reset() {
  SampleRate = DEFAULT_SAMPLE_RATE;
  Output16Bit = 1;
  OutputChannels = 1;
  TempoScale = DEFAULT_TEMPO_SCALE;
  OutputVolume = DEFAULT_OUTPUT_VOLUME;
  AmpBalance = DEFAULT_AMP_LEVEL;
  AmpBass = DEFAULT_AMP_LEVEL;
  AmpTreble = DEFAULT_AMP_LEVEL;
  GraphicsOn = 0;
  Mode = PlaybackMode::Tracker;
}

OutputFormat PlaybackFormat() {
  OutputFormat f;
  f.SampleRate = Playback.SampleRate.load(std::memory_order_relaxed);
  // The setting is stored as a word, and any nonzero value counts as 16-bit.
  f.Output16Bit = Playback.Output16Bit.load(std::memory_order_relaxed) != 0;
  f.OutputChannels = Playback.OutputChannels.load(std::memory_order_relaxed);
  f.TempoScale = Playback.TempoScale.load(std::memory_order_relaxed);
  f.Mode = Playback.Mode.load(std::memory_order_relaxed);
  return f;
}

}  // namespace corvina
