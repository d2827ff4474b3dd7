#include "core/playback.h"

namespace corvina {

PlaybackSettings Playback;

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

}  // namespace corvina
