// S3M effects. An effect that changes pitch or volume within a row takes over the channel's
// pass: it cuts the pass into chunks of one tick, renders each with the current step and
// amplitude and applies its change between chunks. The others only change state and leave
// the pass to the plain rendering of the frame.
#include <algorithm>

#include "core/pitch_tables.h"
#include "engine/modulation.h"
#include "engine/s3m/s3m_engine.h"
#include "engine/s3m/s3m_pass.h"
#include "loader/song.h"

namespace corvina::s3m {
namespace {

enum Command : uint8_t {
  kSetSpeed = 1,         // A
  kOrderJump = 2,        // B
  kPatternBreak = 3,     // C
  kVolumeSlide = 4,      // D
  kPortaDown = 5,        // E
  kPortaUp = 6,          // F
  kTonePorta = 7,        // G
  kVibrato = 8,          // H
  kTremor = 9,           // I
  kArpeggio = 10,        // J
  kVibratoSlide = 11,    // K
  kTonePortaSlide = 12,  // L
  kSampleOffset = 15,    // O
  kRetrigger = 17,       // Q
  kTremolo = 18,         // R
  kSpecial = 19,         // S
  kSetTempo = 20,        // T
  kGlobalVolume = 22,    // V
};

constexpr size_t kGlobalVolumeOffset = 48;
constexpr uint8_t kNoteCut = 0xEF;
constexpr uint8_t kNoNote = 0xFF;
// PitchRatioTable has eight steps per semitone around 1.0 at this index.
constexpr int32_t kUnityRatio = 480;

uint32_t High(uint32_t b) {
  return (b >> 4) & 0x0F;
}
uint32_t Low(uint32_t b) {
  return b & 0x0F;
}

bool CellHasNote(uint8_t note) {
  return note != 0 && note != kNoteCut && note != kNoNote;
}

// A rendering effect has covered its pass: it runs again in the next call when the buffer
// end cut the row.
void FinishRendering(Pass& p) {
  p.voice.EffectPending = p.end < Engine.RowLength ? 1 : 0;
}

// The pass end after a change of RowLength.
void RecomputeEnd(Pass& p) {
  p.end = std::min(Engine.RowLength, p.rowOffset + p.room);
}

// Moves `from` by `speed` toward `target`, stopping at the target instead of passing it.
int64_t Toward(int64_t from, int64_t target, int64_t speed) {
  if (target > from) return from + speed >= target ? target : from + speed;
  if (target < from) return from - speed <= target ? target : from - speed;
  return from;
}

void SlideVolume(ChannelVoice& v) {
  v.ChannelVolume = Clamp(int64_t{v.ChannelVolume} + v.VolumeStep, 0, kMaxVolume);
}

// Volume change per tick of K and L: x when it is nonzero, else -y.
int32_t SlideStep(uint32_t memory) {
  return High(memory) != 0 ? static_cast<int32_t>(High(memory))
                           : -static_cast<int32_t>(Low(memory));
}

// One vibrato step of H and K: the table offset accumulates in Period.
void VibratoStep(ChannelVoice& v) {
  const int32_t d = NextModulation(v, VIBRATO_SHIFT);
  v.Period = Clamp(int64_t{v.Period} - d, 1, kMaxSlidePeriod);
  v.PortaSpeed = d;
}

// Cuts the pass into chunks of one tick, the last one ending at the pass end: `render(end)`
// renders a chunk up to `end`, then `tick()` applies the per-tick change and returns false to
// end the pass there.
template <typename Render, typename AfterTick>
void TickPass(Pass& p, Render render, AfterTick tick) {
  const uint32_t length = TickLength();
  // Chunks are counted from the pass start on both sides: a right channel only writes one
  // value later, so it gets the same number of ticks (and per-tick changes) as a left one.
  uint32_t chunkEnd = p.rowOffset;
  do {
    chunkEnd = std::min(chunkEnd + length, p.end);
    render(chunkEnd);
    if (!tick()) break;
  } while (chunkEnd < p.end);
}

template <bool Wide>
void VolumeSlide(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  if (info != 0) v.SlideMemory = info;
  const uint32_t x = High(v.SlideMemory);
  const uint32_t y = Low(v.SlideMemory);
  if (x == 15 || y == 15) {
    // Fine slides act once, when the row starts; the row is then rendered plainly.
    if (p.resumed) return;
    if (x == 15 && y != 15) {
      v.ChannelVolume = std::max(v.ChannelVolume - static_cast<int32_t>(y), 0);
      if (y == 0) v.ChannelVolume = std::min(v.ChannelVolume + 15, kMaxVolume);
    } else {
      v.ChannelVolume = std::min(v.ChannelVolume + static_cast<int32_t>(x), kMaxVolume);
    }
    return;
  }
  v.VolumeStep = (x != 0 && y != 0) ? 0 : SlideStep(v.SlideMemory);
  const uint32_t step = S3mStep(v.Period);
  uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, step, amp, false); },
      [&] {
        SlideVolume(v);
        amp = S3mAmplitude(v.ChannelVolume);
        return true;
      });
  FinishRendering(p);
}

// E (down: the period rises) and F (up: the period falls).
template <bool Wide>
void Portamento(Pass& p, uint8_t info, bool up) {
  ChannelVoice& v = p.voice;
  if (info != 0) v.SlideMemory = info;
  const uint32_t x = High(v.SlideMemory);
  const uint32_t y = Low(v.SlideMemory);
  if (x >= 14) {
    // Fine (x = 15, four period units per y) and extra fine (x = 14): once per row.
    if (p.resumed) return;
    const int32_t amount = static_cast<int32_t>(x == 15 ? 4 * y : y);
    v.Period = up ? std::max(v.Period - amount, 1) : std::min(v.Period + amount, kMaxSlidePeriod);
    return;
  }
  if (info != 0) v.PortaSpeed = info;
  const int64_t speed = up ? -int64_t{v.PortaSpeed} : int64_t{v.PortaSpeed};
  const int64_t start = v.Period;
  int64_t period = start;
  const uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p,
      [&](uint32_t until) {
        Mix<Wide>(p, until, S3mStep(Clamp(period, 0, kMaxSlidePeriod)), amp, false);
      },
      [&] {
        ++Engine.TickCount;
        period = start + int64_t{Engine.TickCount} * speed;
        return true;
      });
  v.Period = Clamp(period, 0, kMaxSlidePeriod);
  FinishRendering(p);
}

template <bool Wide>
void TonePortamento(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  if (CellHasNote(v.Cell[0]))
    v.PortaTarget = static_cast<int32_t>(S3mNotePeriod(v.Cell[0], v.Index));
  if (info != 0) v.PortaSpeed = info;
  const int64_t speed = v.PortaSpeed;
  int64_t period = v.PortaPeriod;
  const uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p,
      [&](uint32_t until) {
        Mix<Wide>(p, until, S3mStep(Clamp(period, 0, kMaxSlidePeriod)), amp, false);
      },
      [&] {
        ++Engine.TickCount;
        period = Toward(period, v.PortaTarget, speed);
        return true;
      });
  v.Period = v.PortaPeriod = Clamp(period, 1, kMaxSlidePeriod);
  FinishRendering(p);
}

template <bool Wide>
void Vibrato(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  SetModulation(v, info, p.noteStarted);
  const uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, S3mStep(v.Period), amp, false); },
      [&] {
        ++Engine.TickCount;
        VibratoStep(v);
        return true;
      });
  FinishRendering(p);
}

template <bool Wide>
void Tremor(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  // Info 0 plays with the channel's last on and off times.
  if (info != 0) v.TremorMemory = info;
  const uint32_t on = High(v.TremorMemory);
  const uint32_t off = Low(v.TremorMemory);
  const uint32_t step = S3mStep(v.Period);
  uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, step, amp, false); },
      [&] {
        const uint32_t t = ++Engine.TickCount;
        if (on * Engine.TremorOnPhases + off * Engine.TremorOffPhases > t) {
          amp = S3mAmplitude(0);
        } else {
          amp = S3mAmplitude(v.ChannelVolume);
          if (Engine.TremorOffPhases < Engine.TremorOnPhases) {
            ++Engine.TremorOffPhases;
          } else {
            ++Engine.TremorOnPhases;
          }
        }
        return true;
      });
  Engine.TremorOnPhases = 1;
  Engine.TremorOffPhases = 0;
  FinishRendering(p);
}

// The step of a period shifted up by `semitones` (0-15): the period's step times 2^(n/12).
uint32_t ShiftedStep(uint32_t step, uint32_t semitones) {
  const auto ratio = static_cast<uint64_t>(
      Tables.PitchRatioTable[static_cast<size_t>(kUnityRatio) + 8 * size_t{semitones}]);
  return static_cast<uint32_t>((uint64_t{step} * ratio) >> 16);
}

template <bool Wide>
void Arpeggio(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  const uint32_t offsets[5] = {0, High(info), Low(info), 0, High(info)};
  const uint32_t base = S3mStep(v.Period);
  const uint32_t amp = S3mAmplitude(v.ChannelVolume);
  const uint32_t length = TickLength();
  uint32_t step = base;
  uint32_t chunkEnd = p.rowOffset;  // from the pass start, as in TickPass
  for (uint32_t k = 0; k < Engine.Speed; ++k) {
    step = ShiftedStep(base, k < 5 ? offsets[k] : Low(info));
    chunkEnd = std::min(chunkEnd + length, p.end);
    Mix<Wide>(p, chunkEnd, step, amp, true);
    if (chunkEnd >= p.end || SampleEnded(v, p.position)) {
      FinishRendering(p);
      return;
    }
  }
  // A row longer than its ticks (or split across buffers) ends on the last tick's step.
  Mix<Wide>(p, p.end, step, amp, true);
  FinishRendering(p);
}

template <bool Wide>
void VibratoVolumeSlide(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  if (info != 0) v.SlideMemory = info;
  v.VolumeStep = SlideStep(v.SlideMemory);
  uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, S3mStep(v.Period), amp, false); },
      [&] {
        ++Engine.TickCount;
        VibratoStep(v);
        SlideVolume(v);
        amp = S3mAmplitude(v.ChannelVolume);
        return true;
      });
  FinishRendering(p);
}

template <bool Wide>
void TonePortaVolumeSlide(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  if (info != 0) v.SlideMemory = info;
  v.VolumeStep = SlideStep(v.SlideMemory);
  const int64_t speed = v.PortaSpeed;
  int64_t period = v.PortaPeriod;
  uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p,
      [&](uint32_t until) {
        Mix<Wide>(p, until, S3mStep(Clamp(period, 0, kMaxSlidePeriod)), amp, false);
      },
      [&] {
        SlideVolume(v);
        amp = S3mAmplitude(v.ChannelVolume);
        period = Toward(period, v.PortaTarget, speed);
        return true;
      });
  v.Period = v.PortaPeriod = Clamp(period, 1, kMaxSlidePeriod);
  FinishRendering(p);
}

template <bool Wide>
void Retrigger(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  const uint32_t interval = Low(info);
  if (interval == 0) return;
  const uint32_t step = S3mStep(v.Period);
  const uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, step, amp, true); },
      [&] {
        if (++Engine.TickCount % interval == 0) {
          p.position = 0;  // restarts where the chunk stopped
          return true;
        }
        return !SampleEnded(v, p.position);
      });
  FinishRendering(p);
}

template <bool Wide>
void Tremolo(Pass& p, uint8_t info) {
  ChannelVoice& v = p.voice;
  SetModulation(v, info, p.noteStarted);
  const uint32_t step = S3mStep(v.Period);
  uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, step, amp, false); },
      [&] {
        ++Engine.TickCount;
        const int32_t d = NextModulation(v, TREMOLO_SHIFT);
        v.VolumeStep = d;
        v.ChannelVolume = Clamp(int64_t{v.ChannelVolume} + d, 0, kMaxVolume);
        amp = S3mAmplitude(v.ChannelVolume);
        return true;
      });
  FinishRendering(p);
}

template <bool Wide>
void NoteCut(Pass& p, uint32_t cutTick) {
  ChannelVoice& v = p.voice;
  const uint32_t step = S3mStep(v.Period);
  uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, step, amp, true); },
      [&] {
        if (cutTick <= ++Engine.TickCount) {
          amp = S3mAmplitude(0);
          Engine.ActiveChannels &= ~p.bit;
        }
        return !SampleEnded(v, p.position);
      });
  FinishRendering(p);
}

template <bool Wide>
void NoteDelay(Pass& p, uint32_t delayTicks) {
  ChannelVoice& v = p.voice;
  if (delayTicks == 0) return;
  // The old sound goes on until the delay is over, then the sample starts from its beginning.
  p.position = v.DelayPosition;
  const uint32_t step = S3mStep(v.Period);
  const uint32_t amp = S3mAmplitude(v.ChannelVolume);
  TickPass(
      p, [&](uint32_t until) { Mix<Wide>(p, until, step, amp, false); },
      [&] {
        if (++Engine.TickCount == delayTicks) p.position = 0;
        return true;
      });
  FinishRendering(p);
}

// The effects that only change state. They act once, when the row starts.
void StateEffect(Pass& p, uint8_t command, uint8_t info) {
  switch (command) {
    case kSetSpeed:
      if (info >= 1 && info <= 31) {
        Engine.Speed = info;
        SetRowLength(RowLengthFor(Engine.Speed, Engine.Tempo));
        RecomputeEnd(p);
      }
      break;
    case kSetTempo:
      if (info >= 32) {
        Engine.Tempo = info;
        SetRowLength(RowLengthFor(Engine.Speed, Engine.Tempo));
        RecomputeEnd(p);
      }
      break;
    case kOrderJump:
      if (info >= p.order) {
        p.order = info;
      } else if (Engine.BackJumpDone == 0) {
        // One backward jump per song, so that a song that loops still ends.
        Engine.BackJumpDone = 1;
        p.order = info;
      }
      break;
    case kPatternBreak:
      Engine.PatternBreakPending = 1;
      Engine.BreakParam = High(info) * 10 + Low(info);
      break;
    case kSampleOffset:
      p.position = uint32_t{info} << 24;
      break;
    case kGlobalVolume:
      if (Song.S3mHeader.size() > kGlobalVolumeOffset) {
        Song.S3mHeader[kGlobalVolumeOffset] = std::min<uint8_t>(info, kMaxVolume);
      }
      break;
    default:
      break;
  }
}

}  // namespace

template <bool Wide>
void RunEffect(Pass& p, uint8_t command, uint8_t info) {
  switch (command) {
    case kVolumeSlide:
      return VolumeSlide<Wide>(p, info);
    case kPortaDown:
      return Portamento<Wide>(p, info, false);
    case kPortaUp:
      return Portamento<Wide>(p, info, true);
    case kTonePorta:
      return TonePortamento<Wide>(p, info);
    case kVibrato:
      return Vibrato<Wide>(p, info);
    case kTremor:
      return Tremor<Wide>(p, info);
    case kArpeggio:
      return Arpeggio<Wide>(p, info);
    case kVibratoSlide:
      return VibratoVolumeSlide<Wide>(p, info);
    case kTonePortaSlide:
      return TonePortaVolumeSlide<Wide>(p, info);
    case kRetrigger:
      return Retrigger<Wide>(p, info);
    case kTremolo:
      return Tremolo<Wide>(p, info);
    case kSpecial:
      if (High(info) == 12) return NoteCut<Wide>(p, Low(info));
      if (High(info) == 13) return NoteDelay<Wide>(p, Low(info));
      return;
    default:
      // A row cut by a buffer end runs only its rendering effect again.
      if (!p.resumed) StateEffect(p, command, info);
      return;
  }
}

template void RunEffect<false>(Pass&, uint8_t, uint8_t);
template void RunEffect<true>(Pass&, uint8_t, uint8_t);

}  // namespace corvina::s3m
