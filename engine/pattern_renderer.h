// The row-oriented renderer shared by the MOD and MTM routines: the order, row and row-part
// loop, rows finished in the next call, the channel step, the voice effects and the buffer
// end. What differs between the formats comes from a format class (see mod_render.cpp and
// mtm_render.cpp for the two there are):
//
//   kMaxPitch        last index of the pitch table; Period is clamped to 0..kMaxPitch
//   kPitchUp         +1 when a larger Period is a higher pitch, -1 when it is lower
//   kCellSize        bytes of a cell kept in ChannelVoice::Cell
//   Sample           mix::SignedSamples or mix::UnsignedSamples
//   SongLength()     orders played; PatternAt(order) the pattern there (254, 255 end)
//   Rows()           rows per pattern
//   ReadCell(pattern, row, channel, cell)  false when the channel has no cell in this pattern
//   Decode(cell)     the cell's sample number, note, effect and parameter
//   SamplePresent(n) sample n (1-based) has data
//   NotePitch(note, finetune)  Period for a note start
//   PlainStep(p), EffectStep(p), ArpeggioStep(p)  16.16 steps for a pitch (any int)
//   Divisor8()       divisor of the 8-bit products
//
// Internal to the engine: include only from a render routine's source file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/pitch_tables.h"
#include "core/playback.h"
#include "engine/engine_state.h"
#include "engine/mix_span.h"
#include "engine/modulation.h"
#include "loader/song.h"

namespace corvina {

inline constexpr uint32_t MAX_ORDERS = 128;  // order-table entries; play ends at this order

// A cell as the effects see it.
struct DecodedCell {
  uint32_t sample = 0;  // 0: no note starts
  uint32_t note = 0;
  uint32_t effect = 0;
  uint32_t param = 0;
};

// The playback settings one render call works with, read once at its start.
struct RenderSettings {
  uint32_t sampleRate = 22050;
  uint32_t rateTenth = 2205;  // SampleRate div 10
  uint32_t outputChannels = 1;
  uint32_t channelCount = 0;

  static RenderSettings Load() {
    RenderSettings s;
    // Guards keep a damaged setting from dividing by zero; real settings pass unchanged.
    s.sampleRate = std::max<uint32_t>(Playback.SampleRate.load(std::memory_order_relaxed), 1);
    s.rateTenth = std::max<uint32_t>(s.sampleRate / 10, 1);
    s.outputChannels = Playback.OutputChannels.load(std::memory_order_relaxed) == 2 ? 2 : 1;
    s.channelCount = Song.ChannelCount;
    return s;
  }
};

template <class Format, class Out>
class PatternRenderer {
 public:
  PatternRenderer(const Format& format, const RenderSettings& settings, uint8_t* buffer)
      : fmt_(format), set_(settings) {
    target_.buffer = buffer;
    target_.stride = settings.outputChannels;
    target_.divisor8 = format.Divisor8();
  }

  // One render call: fills the buffer, returns 0 when it is full, 1 when the song ended.
  int Render() {
    std::memset(target_.buffer, 0, AUDIO_BUFFER_SIZE);
    const uint32_t songLength = fmt_.SongLength();
    Engine.SongLength.store(songLength, std::memory_order_relaxed);
    // A call that ends the song keeps the order the last buffer end stored.
    const uint32_t orderAtStart = Engine.PlayOrder;
    for (;;) {
      if (Engine.PlayOrder >= songLength || Engine.PlayOrder >= MAX_ORDERS) {
        Engine.PlayOrder = orderAtStart;
        return 1;
      }
      pattern_ = fmt_.PatternAt(Engine.PlayOrder);
      if (pattern_ == 254 || pattern_ == 255) {
        Engine.PlayOrder = orderAtStart;
        return 1;
      }
      const uint32_t rows = fmt_.Rows();
      while (Engine.PlayRow < rows) {
        const uint32_t rowOffset = Engine.RowOffset;
        const uint32_t channels = std::min<uint32_t>(
            {set_.channelCount, static_cast<uint32_t>(Engine.Voices.size()), MAX_CHANNELS});
        for (uint32_t j = 0; j < channels; ++j) ChannelStep(j);
        const uint32_t end = SpanEnd();
        const uint32_t advance = end - rowOffset;
        filled_ += advance;
        rowStart_ += advance;
        Engine.RenderedValues += advance;
        if (rowOffset == 0) {
          Engine.WritePositionRecord(
              Engine.ActiveChannels, Engine.PlayOrder,
              Engine.RenderedValues * Out::kBytesPerValue / set_.outputChannels);
        }
        if (filled_ >= Out::kCapacity) return BufferEnd(end, rows);
        ++Engine.PlayRow;
        Engine.RowOffset = 0;
        if (Engine.PatternBreakPending != 0 || Engine.PlayRow >= rows) break;
      }
      ++Engine.PlayOrder;
      Engine.PlayRow = 0;
      if (Engine.PatternBreakPending != 0) {
        Engine.PatternBreakPending = 0;
        Engine.PlayRow = BreakRow();
      }
    }
  }

 private:
  static constexpr int32_t kMax = Format::kMaxPitch;
  using Sample = typename Format::Sample;

  // One channel's row part as the effects work on it.
  struct Part {
    ChannelVoice& v;
    uint32_t mask;
    DecodedCell cell;
    bool noteStarted;
    mix::SpanCursor cur;
    uint32_t spanEnd;
    uint32_t step;  // renders the rest of the span: the plain step unless an effect set it
  };

  static int32_t Clamp(int64_t p, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(p, lo, hi));
  }

  // RowLength with a floor of one frame, so that a row always moves play on.
  uint32_t RowLen() const { return std::max(Engine.RowLength, set_.outputChannels); }

  // Values per tick; at least one so that every tick loop ends.
  uint32_t TickLength() const {
    const uint32_t speed = Engine.Speed;
    return std::max<uint32_t>(speed != 0 ? RowLen() / speed : RowLen(), 1);
  }

  // The end of the row part: the row's end or the buffer's, whichever comes first. It never
  // lies before the part's start, even when an effect has made the row shorter than that.
  uint32_t SpanEnd() const {
    const uint32_t end = std::min(RowLen(), Engine.RowOffset + Out::kCapacity - filled_);
    return std::max(end, Engine.RowOffset);
  }

  uint32_t BreakRow() const {
    return 10 * ((Engine.BreakParam >> 4) & 0x0F) + (Engine.BreakParam & 0x0F);
  }

  int32_t Factor(int32_t volume) const {
    return Out::Factor(volume, set_.outputChannels, set_.channelCount);
  }

  template <bool kStop>
  void Mix(Part& p, uint32_t step, int32_t factor, uint32_t end) {
    mix::MixSpan<Out, Sample, kStop>(p.v, p.cur, step, factor, end, target_);
  }

  int BufferEnd(uint32_t end, uint32_t rows) {
    Engine.RowOffset = end;
    Out::Finish(target_.buffer);
    const bool complete = end >= RowLen();
    if (complete) {
      ++Engine.PlayRow;
      Engine.RowOffset = 0;
      if (Engine.PlayRow >= rows && Engine.PatternBreakPending == 0) {
        ++Engine.PlayOrder;
        Engine.PlayRow = 0;
      }
      if (Engine.PatternBreakPending != 0) {
        Engine.PatternBreakPending = 0;
        ++Engine.PlayOrder;
        Engine.PlayRow = BreakRow();
      }
    }
    return 0;
  }

  void ChannelStep(uint32_t j) {
    ChannelVoice& v = Engine.Voices[j];
    const uint32_t mask = 1u << j;
    bool fresh = false;
    if (Engine.RowOffset == 0) {
      std::array<uint8_t, 5> cell{};
      if (fmt_.ReadCell(pattern_, Engine.PlayRow, j, cell.data())) {
        fresh = true;
        Engine.TickCount = 0;
        v.Cell = cell;
      }
    }
    const DecodedCell cell = Format::Decode(v.Cell.data());
    const bool noteStarted = fresh && cell.sample >= 1;
    const bool effectPresent = fresh ? (cell.effect != 0 || cell.param != 0) : v.EffectPending != 0;
    if (noteStarted) NoteStart(v, mask, cell);

    if ((Engine.ActiveChannels & mask) == 0 && !effectPresent) return;

    v.Period = Clamp(v.Period, 0, kMax);
    Part p{v,
           mask,
           cell,
           noteStarted,
           {v.Position, rowStart_, Engine.RowOffset},
           SpanEnd(),
           fmt_.PlainStep(v.Period)};
    if (set_.outputChannels == 2 && ((j + 1) & 2) != 0) {
      // Channels on the right start one value later.
      p.cur.out += 1;
      p.cur.counter += 1;
    }
    if (effectPresent) {
      v.EffectParam = cell.param;
      RunEffect(p);
    }
    p.spanEnd = SpanEnd();
    if ((Engine.ActiveChannels & mask) != 0) {
      Mix<true>(p, p.step, Factor(v.ChannelVolume), p.spanEnd);
      if (mix::PastEnd(v, p.cur.position)) Engine.ActiveChannels &= ~mask;
    }
    v.Position = p.cur.position;
  }

  void NoteStart(ChannelVoice& v, uint32_t mask, const DecodedCell& cell) {
    v.DelayPosition = v.Position;
    v.Position = 0;
    if (!fmt_.SamplePresent(cell.sample)) {
      Engine.ActiveChannels &= ~mask;
      return;
    }
    Engine.ActiveChannels |= mask;
    CopyInstrument(v, Song.InstrumentTable[cell.sample - 1]);
    v.EffectPending = 0;
    v.ChannelVolume = v.Volume;
    v.PortaPeriod = v.Period;
    v.Period = fmt_.NotePitch(cell.note, v.Finetune);
    v.VolumeStep = 0;
  }

  void SetPending(Part& p) const { p.v.EffectPending = p.spanEnd < RowLen() ? 1 : 0; }

  // Renders the span tick by tick in mode through: before() gives the tick's step and
  // factor, after() runs once the tick is rendered.
  template <class Before, class After>
  void ThroughTicks(Part& p, Before before, After after) {
    const uint32_t t = TickLength();
    uint32_t tickEnd = p.cur.counter + t;
    while (p.cur.counter < p.spanEnd) {
      const auto [step, factor] = before();
      Mix<false>(p, step, factor, std::min(tickEnd, p.spanEnd));
      after();
      tickEnd += t;
    }
  }

  struct StepFactor {
    uint32_t step;
    int32_t factor;
  };

  // Moves p toward target by speed without passing it.
  static int32_t Toward(int32_t p, int32_t target, int32_t speed) {
    if (target > p) {
      p += speed;
      if (p >= target) p = target;
    } else if (target < p) {
      p -= speed;
      if (p <= target) p = target;
    }
    return p;
  }

  void VibratoTick(ChannelVoice& v) {
    const int32_t d = NextModulation(v, VIBRATO_SHIFT);
    v.Period -= d;
    v.PortaSpeed = d;
    v.Period = Clamp(v.Period, 1, kMax);
  }

  static int32_t SlideStep(uint32_t memory) {
    const int32_t up = static_cast<int32_t>((memory >> 4) & 0x0F);
    return up != 0 ? up : -static_cast<int32_t>(memory & 0x0F);
  }

  void RunEffect(Part& p) {
    ChannelVoice& v = p.v;
    const uint32_t param = p.cell.param;
    const int32_t x = static_cast<int32_t>(param >> 4);
    const int32_t y = static_cast<int32_t>(param & 0x0F);
    switch (p.cell.effect) {
      case 0x0:
        if (param != 0) Arpeggio(p, x, y);
        break;
      case 0x1:
      case 0x2: {
        if (param != 0) v.PortaSpeed = static_cast<int32_t>(param);
        // Effect 1 raises the pitch, 2 lowers it; how that moves Period is the format's.
        const int64_t dir = p.cell.effect == 1 ? Format::kPitchUp : -Format::kPitchUp;
        const int32_t p0 = v.Period;
        const int32_t speed = v.PortaSpeed;
        int64_t pitch = p0;
        ThroughTicks(
            p,
            [&] {
              pitch = Clamp(pitch, 0, kMax);
              return StepFactor{fmt_.EffectStep(static_cast<int32_t>(pitch)),
                                Factor(v.ChannelVolume)};
            },
            [&] {
              ++Engine.TickCount;
              pitch = p0 + dir * int64_t{Engine.TickCount} * speed;
            });
        v.Period = Clamp(pitch, 0, kMax);
        SetPending(p);
        break;
      }
      case 0x3: {
        if (v.Period != 0) v.PortaTarget = v.Period;
        if (param != 0) v.PortaSpeed = static_cast<int32_t>(param);
        int32_t pitch = v.PortaPeriod;
        ThroughTicks(
            p,
            [&] {
              pitch = Clamp(pitch, 0, kMax);
              return StepFactor{fmt_.EffectStep(pitch), Factor(v.ChannelVolume)};
            },
            [&] {
              ++Engine.TickCount;
              pitch = Toward(pitch, v.PortaTarget, v.PortaSpeed);
            });
        v.Period = v.PortaPeriod = Clamp(pitch, 1, kMax);
        SetPending(p);
        break;
      }
      case 0x4:
        SetModulation(v, param, p.noteStarted);
        ThroughTicks(
            p,
            [&] {
              return StepFactor{fmt_.EffectStep(v.Period), Factor(v.ChannelVolume)};
            },
            [&] {
              ++Engine.TickCount;
              VibratoTick(v);
            });
        v.Period = Clamp(v.Period, 1, kMax);
        SetPending(p);
        break;
      case 0x5: {
        int32_t pitch = v.PortaPeriod;
        if (param != 0) v.SlideMemory = param;
        v.VolumeStep = SlideStep(v.SlideMemory);
        int32_t vol = v.ChannelVolume;
        ThroughTicks(
            p,
            [&] {
              pitch = Clamp(pitch, 0, kMax);
              return StepFactor{fmt_.EffectStep(pitch), Factor(vol)};
            },
            [&] {
              vol = Clamp(int64_t{vol} + v.VolumeStep, 0, 64);
              pitch = Toward(pitch, v.PortaTarget, v.PortaSpeed);
            });
        v.ChannelVolume = vol;
        v.Period = v.PortaPeriod = Clamp(pitch, 1, kMax);
        SetPending(p);
        break;
      }
      case 0x6: {
        int32_t vol = v.ChannelVolume;
        if (param != 0) v.SlideMemory = param;
        v.VolumeStep = SlideStep(v.SlideMemory);
        ThroughTicks(
            p,
            [&] {
              return StepFactor{fmt_.EffectStep(v.Period), Factor(vol)};
            },
            [&] {
              ++Engine.TickCount;
              VibratoTick(v);
              vol = Clamp(int64_t{vol} + v.VolumeStep, 0, 64);
            });
        v.Period = Clamp(v.Period, 1, kMax);
        v.ChannelVolume = vol;
        SetPending(p);
        break;
      }
      case 0x7:
        SetModulation(v, param, p.noteStarted);
        ThroughTicks(
            p,
            [&] {
              return StepFactor{fmt_.EffectStep(v.Period), Factor(v.ChannelVolume)};
            },
            [&] {
              ++Engine.TickCount;
              const int32_t d = NextModulation(v, TREMOLO_SHIFT);
              v.VolumeStep = d;
              v.ChannelVolume = Clamp(int64_t{v.ChannelVolume} + d, 0, 64);
            });
        SetPending(p);
        break;
      case 0x9:
        p.cur.position = param << 24;
        break;
      case 0xA: {
        int32_t up = x;
        int32_t down = y;
        if (up != 0 && down != 0) up = down = 0;
        const int32_t change = up != 0 ? up : -down;
        v.VolumeStep = change;
        int32_t vol = v.ChannelVolume;
        const uint32_t step = p.step;
        ThroughTicks(
            p,
            [&] {
              return StepFactor{step, Factor(vol)};
            },
            [&] { vol = Clamp(int64_t{vol} + change, 0, 64); });
        v.ChannelVolume = vol;
        SetPending(p);
        break;
      }
      case 0xB:
        if (param < Engine.PlayOrder) {
          if (Engine.BackJumpDone == 0) {
            Engine.BackJumpDone = 1;
            Engine.PlayOrder = param;
          }
        } else {
          Engine.PlayOrder = param;
        }
        break;
      case 0xC:
        v.ChannelVolume = static_cast<int32_t>(param);
        v.EffectPending = 0;
        break;
      case 0xD:
        Engine.PatternBreakPending = 1;
        Engine.BreakParam = param;
        break;
      case 0xE:
        Extended(p, static_cast<uint32_t>(x), y);
        break;
      case 0xF:
        if (param != 0) {
          if (param < 32) {
            Engine.Speed = param;
          } else {
            Engine.Tempo = param;
          }
          Engine.RowLength = RowLengthFor(Engine.Speed, Engine.Tempo);
        }
        break;
      default:  // 8: no effect
        break;
    }
  }

  void Arpeggio(Part& p, int32_t x, int32_t y) {
    ChannelVoice& v = p.v;
    const uint32_t t = TickLength();
    const int32_t factor = Factor(v.ChannelVolume);
    uint32_t tickEnd = p.cur.counter + t;
    for (uint32_t k = 0; k < Engine.Speed && p.cur.counter < p.spanEnd; ++k) {
      const int32_t offset = (k == 0 || k == 3) ? 0 : (k == 1 || k == 4) ? x : y;
      p.step = fmt_.ArpeggioStep(v.Period + 8 * offset);
      Mix<true>(p, p.step, factor, std::min(tickEnd, p.spanEnd));
      if (mix::PastEnd(v, p.cur.position)) break;
      tickEnd += t;
    }
    SetPending(p);
  }

  void Extended(Part& p, uint32_t x, int32_t y) {
    ChannelVoice& v = p.v;
    switch (x) {
      case 0x1:
      case 0x2:
        v.Period += (x == 1 ? Format::kPitchUp : -Format::kPitchUp) * y;
        p.step = fmt_.EffectStep(v.Period);
        break;
      case 0x5:
        if (v.Index >= 0 && static_cast<size_t>(v.Index) < Song.InstrumentTable.size()) {
          Song.InstrumentTable[static_cast<size_t>(v.Index)].Finetune = y < 8 ? y : y - 16;
        }
        break;
      case 0x9:
        if (y != 0) {
          const uint32_t every = static_cast<uint32_t>(y);
          const uint32_t t = TickLength();
          const int32_t factor = Factor(v.ChannelVolume);
          uint32_t tickEnd = p.cur.counter + t;
          while (p.cur.counter < p.spanEnd) {
            Mix<true>(p, p.step, factor, std::min(tickEnd, p.spanEnd));
            ++Engine.TickCount;
            if (mix::PastEnd(v, p.cur.position)) break;  // an ended sample is not retriggered
            if (Engine.TickCount % every == 0) p.cur.position = 0;
            tickEnd += t;
          }
          SetPending(p);
        }
        break;
      case 0xA:
        v.ChannelVolume = std::min(v.ChannelVolume + y, 64);
        v.EffectPending = 0;
        break;
      case 0xB:
        v.ChannelVolume -= y;
        if (v.ChannelVolume <= 0) v.ChannelVolume = 0;
        v.EffectPending = 0;
        break;
      case 0xC: {
        const uint32_t t = TickLength();
        int32_t factor = Factor(v.ChannelVolume);
        uint32_t tickEnd = p.cur.counter + t;
        while (p.cur.counter < p.spanEnd) {
          Mix<true>(p, fmt_.EffectStep(v.Period), factor, std::min(tickEnd, p.spanEnd));
          ++Engine.TickCount;
          if (static_cast<uint32_t>(y) <= Engine.TickCount) {
            factor = Factor(0);
            Engine.ActiveChannels &= ~p.mask;
          }
          if (mix::PastEnd(v, p.cur.position)) break;
          tickEnd += t;
        }
        SetPending(p);
        break;
      }
      case 0xD:
        if (y != 0) {
          p.cur.position = v.DelayPosition;
          const uint32_t step = p.step;
          ThroughTicks(
              p,
              [&] {
                return StepFactor{step, Factor(v.ChannelVolume)};
              },
              [&] {
                ++Engine.TickCount;
                if (Engine.TickCount == static_cast<uint32_t>(y)) p.cur.position = 0;
              });
          SetPending(p);
        }
        break;
      default:  // E0, E3, E4, E6, E7, E8, EE, EF: no effect
        break;
    }
  }

  const Format& fmt_;
  RenderSettings set_;
  mix::MixTarget target_;
  uint32_t pattern_ = 0;
  uint32_t filled_ = 0;    // values of the buffer filled so far
  uint32_t rowStart_ = 0;  // buffer value index where the current row part starts
};

}  // namespace corvina
