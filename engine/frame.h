// The row-oriented renderer every format shares: the order, row and row-part loop, rows
// finished in the next call, the channel step, the note start, one function per effect and
// the buffer end. Each row is rendered channel by channel, each channel's whole row part at
// once; effects render it tick by tick. What differs between the formats comes from a format
// class (mod_format.h, mtm_format.h, s3m/s3m_format.h), as values and hooks:
//
//   kMaxPitch                 last index of the pitch table; slides keep Period within it
//   kPitchUp                  +1 when a larger Period is a higher pitch, -1 when it is lower
//   kStop                     where a span that stops at the sample's end stops
//   kMinRowLength             0: rows last at least one frame; else that many values (stored)
//   kClampPitchAtRowStart     Period is brought into the table before every row part
//   kSlidesKeepPitchInTable   a slide's pitch is brought into the table before each tick
//   kTicksFromPassStart       tick chunks count from the row part's start, not the channel's
//   kRestPlaysWhenSilent      the rest of a span plays even when the channel's bit is clear
//   kStateEffectsOnFreshRows  effects that only change state act once, when the row starts
//   kStoreRowAtSongEnd        a call that ends the song keeps the row it reached
//   kRetriggerEndedSamples    a retrigger tick restarts a sample that has already ended
//   kSlideMemory, kFineSlides volume and pitch slides: the info byte's memory, fine variants
//   Sample                    mix::SignedSamples or mix::UnsignedSamples
//
// and the hooks the code below calls on fmt_ (see the format classes).
//
// Internal to the engine: include only from a format's source file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/engine.h"
#include "engine/mixer.h"
#include "engine/modulation.h"

namespace corvina {

inline constexpr uint32_t MAX_ORDERS = 128;  // MOD and MTM order tables; play ends at this order

// What the effects of every format do, named once. A format decodes its commands into these.
enum class Effect : uint8_t {
  None,
  Arpeggio,
  PortaUp,
  PortaDown,
  TonePorta,
  Vibrato,
  TonePortaVolumeSlide,
  VibratoVolumeSlide,
  Tremolo,
  SampleOffset,
  VolumeSlide,
  PositionJump,
  SetVolume,
  PatternBreak,
  FinePortaUp,
  FinePortaDown,
  SetFinetune,
  Retrigger,
  FineVolumeUp,
  FineVolumeDown,
  NoteCut,
  NoteDelay,
  SetSpeed,
  SetTempo,
  Tremor,
  GlobalVolume,
};

// Effects that change state only: with kStateEffectsOnFreshRows they act when the row starts.
constexpr bool IsStateEffect(Effect e) {
  return e == Effect::SetSpeed || e == Effect::SetTempo || e == Effect::PositionJump ||
         e == Effect::PatternBreak || e == Effect::SampleOffset || e == Effect::GlobalVolume;
}

// A cell as the frame and the effects see it.
struct DecodedCell {
  uint32_t sample = 0;  // 0: no sample named
  uint32_t note = 0;
  uint32_t volume = 0;  // S3M: the volume the cell gives a note it starts
  Effect effect = Effect::None;
  uint32_t param = 0;    // the effect's parameter byte
  bool present = false;  // the cell carries an effect, even one that does nothing
};

inline int32_t ClampPitch(int64_t p, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(p, lo, hi));
}

// Moves p toward target by speed without passing it.
inline int64_t Toward(int64_t p, int64_t target, int64_t speed) {
  if (target > p) return p + speed >= target ? target : p + speed;
  if (target < p) return p - speed <= target ? target : p - speed;
  return p;
}

// Volume change per tick of a slide: the high nibble up when it is set, else the low one down.
inline int32_t SlideStep(uint32_t param) {
  const auto up = static_cast<int32_t>((param >> 4) & 0x0F);
  return up != 0 ? up : -static_cast<int32_t>(param & 0x0F);
}

inline int32_t ClampVolume(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 64));
}

template <class Format, class Out>
class Frame {
 public:
  Frame(const EngineContext& context, uint8_t* buffer)
      : st_(context.state),
        fmt_(context),
        outputChannels_(context.format.OutputChannels == 2 ? 2 : 1) {
    target_.buffer = buffer;
    target_.stride = outputChannels_;
    target_.divisor8 = fmt_.Divisor8();
    if constexpr (std::is_same_v<Out, mix::Out8Shift>) target_.divisor8 = Log2(target_.divisor8);
  }

  // One render call: fills the buffer, returns 0 when it is full, 1 when the song ended.
  int Render() {
    std::memset(target_.buffer, 0, AUDIO_BUFFER_SIZE);
    st_.SongLength.store(fmt_.SongLength(), std::memory_order_relaxed);
    if (!fmt_.Playable(st_)) return 1;
    if constexpr (Format::kMinRowLength != 0) st_.RowLength = RowLen();
    // Play moves on in order_ and row_; a full buffer stores them, the song's end does not.
    const uint32_t orderAtStart = st_.PlayOrder;
    order_ = st_.PlayOrder;
    row_ = st_.PlayRow;
    for (;;) {
      uint32_t pattern = 0;
      if (!fmt_.NextPattern(order_, pattern)) {
        st_.PlayOrder = orderAtStart;
        if constexpr (Format::kStoreRowAtSongEnd) st_.PlayRow = row_;
        return 1;
      }
      const uint32_t rows = fmt_.Rows();
      const uint32_t channels =
          std::min<uint32_t>({fmt_.Channels(), static_cast<uint32_t>(st_.Voices.size()),
                              static_cast<uint32_t>(MAX_SONG_CHANNELS)});
      while (row_ < rows) {
        const uint32_t rowOffset = st_.RowOffset;
        for (uint32_t j = 0; j < channels; ++j) ChannelStep(j, pattern);
        const uint32_t end = SpanEnd();
        const uint32_t advance = end - rowOffset;
        filled_ += advance;
        rowStart_ += advance;
        st_.RenderedValues += advance;
        if (rowOffset == 0) {
          st_.WritePositionRecord(st_.ActiveChannels, order_,
                                  st_.RenderedValues * Out::kBytesPerValue / outputChannels_);
        }
        if (filled_ >= Out::kCapacity) return BufferEnd(end, rows);
        ++row_;
        st_.RowOffset = 0;
        if (st_.PatternBreakPending != 0 || row_ >= rows) break;
      }
      ++order_;
      row_ = 0;
      if (st_.PatternBreakPending != 0) {
        st_.PatternBreakPending = 0;
        row_ = st_.BreakRow;
      }
    }
  }

 private:
  static constexpr int32_t kMax = Format::kMaxPitch;
  using Sample = typename Format::Sample;

  // One channel's row part as the effects work on it.
  struct Part {
    ChannelVoice& v;
    uint32_t mask;  // the channel's bit in ActiveChannels
    DecodedCell cell;
    bool noteStarted;
    bool resumed;  // the row was cut by the previous buffer's end
    mix::SpanCursor cur;
    uint32_t passStart;  // row value where the row part starts (RowOffset)
    uint32_t spanEnd;
    uint32_t step;  // renders the rest of the span: the plain step unless an effect set it
  };

  static int32_t Log2(int32_t power) {
    int32_t k = 0;
    while ((1 << k) < power) ++k;
    return k;
  }

  // RowLength with its floor, so that a row always moves play on.
  uint32_t RowLen() const {
    const uint32_t floor = Format::kMinRowLength != 0 ? Format::kMinRowLength : outputChannels_;
    return std::max(st_.RowLength, floor);
  }

  // Values per tick; at least one so that every tick loop ends.
  uint32_t TickLength() const {
    const uint32_t speed = st_.Speed;
    return std::max<uint32_t>(speed != 0 ? RowLen() / speed : RowLen(), 1);
  }

  // The end of the row part: the row's end or the buffer's, whichever comes first. It never
  // lies before the part's start, even when an effect has made the row shorter than that.
  uint32_t SpanEnd() const {
    const uint32_t end = std::min(RowLen(), st_.RowOffset + Out::kCapacity - filled_);
    return std::max(end, st_.RowOffset);
  }

  int32_t Amplitude(int32_t volume) const { return fmt_.template Amplitude<Out>(st_, volume); }

  template <mix::StopAt kStop>
  void Mix(Part& p, uint32_t step, int32_t factor, uint32_t end) {
    mix::MixSpan<Out, Sample, kStop>(p.v, p.cur, step, factor, end, target_);
  }
  void Through(Part& p, uint32_t step, int32_t factor, uint32_t end) {
    Mix<mix::StopAt::Never>(p, step, factor, end);
  }
  void Stopping(Part& p, uint32_t step, int32_t factor, uint32_t end) {
    Mix<Format::kStop>(p, step, factor, end);
  }

  int BufferEnd(uint32_t end, uint32_t rows) {
    st_.RowOffset = end;
    Out::Finish(target_.buffer);
    if (end >= RowLen()) {
      // The row is complete: play goes on at the next row, or where a break leads.
      ++row_;
      st_.RowOffset = 0;
      if (row_ >= rows && st_.PatternBreakPending == 0) {
        ++order_;
        row_ = 0;
      }
      if (st_.PatternBreakPending != 0) {
        st_.PatternBreakPending = 0;
        ++order_;
        row_ = st_.BreakRow;
      }
    }
    st_.PlayOrder = order_;
    st_.PlayRow = row_;
    return 0;
  }

  void ChannelStep(uint32_t j, uint32_t pattern) {
    ChannelVoice& v = st_.Voices[j];
    const uint32_t mask = 1u << j;
    bool fresh = false;
    if (st_.RowOffset == 0) {
      std::array<uint8_t, 5> cell{};
      if (fmt_.ReadCell(pattern, row_, j, cell.data())) {
        fresh = true;
        st_.TickCount = 0;
        v.Cell = cell;
      }
    }
    const DecodedCell cell = fmt_.Decode(v.Cell.data());
    const bool noteStarted = fresh && fmt_.NoteStarts(cell);
    const bool effectPresent = fresh ? cell.present : v.EffectPending != 0;
    if (noteStarted) NoteStart(v, mask, cell);
    if (fresh && fmt_.CutsNote(cell)) st_.ActiveChannels &= ~mask;

    if ((st_.ActiveChannels & mask) == 0 && !effectPresent) return;

    if constexpr (Format::kClampPitchAtRowStart) v.Period = ClampPitch(v.Period, 0, kMax);
    Part p{v,
           mask,
           cell,
           noteStarted,
           st_.RowOffset != 0,
           {v.Position, rowStart_, st_.RowOffset},
           st_.RowOffset,
           SpanEnd(),
           fmt_.PlainStep(v.Period)};
    if (outputChannels_ == 2 && fmt_.IsRight(j)) {
      // Channels on the right start one value later.
      p.cur.out += 1;
      p.cur.counter += 1;
    }
    if (effectPresent) {
      v.EffectParam = cell.param;
      RunEffect(p);
    }
    p.spanEnd = SpanEnd();
    if (Format::kRestPlaysWhenSilent || (st_.ActiveChannels & mask) != 0) {
      Stopping(p, p.step, Amplitude(v.ChannelVolume), p.spanEnd);
      if (mix::PastEnd(v, p.cur.position)) st_.ActiveChannels &= ~mask;
    }
    v.Position = p.cur.position;
  }

  void NoteStart(ChannelVoice& v, uint32_t mask, const DecodedCell& cell) {
    v.DelayPosition = v.Position;
    v.Position = 0;
    if (!fmt_.SamplePresent(st_, cell.sample)) {
      st_.ActiveChannels &= ~mask;  // the rest of the voice keeps its old contents
      return;
    }
    st_.ActiveChannels |= mask;
    CopyInstrument(v, st_.Instruments[cell.sample - 1]);
    v.EffectPending = 0;
    v.ChannelVolume = fmt_.StartVolume(v, cell);
    v.PortaPeriod = v.Period;
    fmt_.StartPitch(v, cell);
    v.VolumeStep = 0;
  }

  void SetPending(Part& p) const { p.v.EffectPending = p.spanEnd < RowLen() ? 1 : 0; }

  // Walks the span a tick at a time: render(end) renders up to `end`, then after() applies the
  // tick's change and returns false to stop there.
  template <class Render, class After>
  void WalkTicks(Part& p, Render render, After after) {
    const uint32_t t = TickLength();
    if constexpr (Format::kTicksFromPassStart) {
      // A right channel only writes one value later: it gets as many ticks as a left one.
      uint32_t chunkEnd = p.passStart;
      do {
        chunkEnd = std::min(chunkEnd + t, p.spanEnd);
        render(chunkEnd);
        if (!after()) break;
      } while (chunkEnd < p.spanEnd);
    } else {
      uint32_t tickEnd = p.cur.counter + t;
      while (p.cur.counter < p.spanEnd) {
        render(std::min(tickEnd, p.spanEnd));
        if (!after()) break;
        tickEnd += t;
      }
    }
  }

  // A slide's pitch for the next tick: brought into the table where the format does so.
  int32_t SlidePitch(int64_t& pitch) const {
    if constexpr (Format::kSlidesKeepPitchInTable) pitch = ClampPitch(pitch, 0, kMax);
    return ClampPitch(pitch, 0, kMax);
  }

  void VibratoTick(ChannelVoice& v) {
    const int32_t d = NextModulation(v, VIBRATO_SHIFT);
    v.Period = ClampPitch(int64_t{v.Period} - d, 1, kMax);
    v.PortaSpeed = d;
  }

  void RunEffect(Part& p) {
    const Effect effect = p.cell.effect;
    if constexpr (Format::kStateEffectsOnFreshRows) {
      // A row cut by a buffer end runs only its rendering effect again.
      if (p.resumed && IsStateEffect(effect)) return;
    }
    switch (effect) {
      case Effect::None:
        return;
      case Effect::Arpeggio:
        return Arpeggio(p);
      case Effect::PortaUp:
        return Portamento(p, true);
      case Effect::PortaDown:
        return Portamento(p, false);
      case Effect::TonePorta:
        return TonePortamento(p);
      case Effect::Vibrato:
        return Vibrato(p);
      case Effect::TonePortaVolumeSlide:
        return TonePortaVolumeSlide(p);
      case Effect::VibratoVolumeSlide:
        return VibratoVolumeSlide(p);
      case Effect::Tremolo:
        return Tremolo(p);
      case Effect::SampleOffset:
        return SampleOffset(p);
      case Effect::VolumeSlide:
        return VolumeSlide(p);
      case Effect::PositionJump:
        return PositionJump(p);
      case Effect::SetVolume:
        return SetVolume(p);
      case Effect::PatternBreak:
        return PatternBreak(p);
      case Effect::FinePortaUp:
        return FinePortamento(p, true, p.cell.param & 0x0F);
      case Effect::FinePortaDown:
        return FinePortamento(p, false, p.cell.param & 0x0F);
      case Effect::SetFinetune:
        return SetFinetune(p);
      case Effect::Retrigger:
        return Retrigger(p);
      case Effect::FineVolumeUp:
        return FineVolumeUp(p);
      case Effect::FineVolumeDown:
        return FineVolumeDown(p);
      case Effect::NoteCut:
        return NoteCut(p);
      case Effect::NoteDelay:
        return NoteDelay(p);
      case Effect::SetSpeed:
        return SetSpeed(p);
      case Effect::SetTempo:
        return SetTempo(p);
      case Effect::Tremor:
        return Tremor(p);
      case Effect::GlobalVolume:
        return GlobalVolume(p);
    }
  }

  // Arpeggio: the note, then x and y semitones above it, a tick each, for Speed ticks; the
  // rest of the row plays at the last tick's step.
  void Arpeggio(Part& p) {
    ChannelVoice& v = p.v;
    const uint32_t x = p.cell.param >> 4;
    const uint32_t y = p.cell.param & 0x0F;
    const int32_t factor = Amplitude(v.ChannelVolume);
    uint32_t k = 0;
    WalkTicks(
        p,
        [&](uint32_t end) {
          const uint32_t offset = (k == 0 || k == 3) ? 0 : (k == 1 || k == 4) ? x : y;
          p.step = fmt_.ArpeggioStep(v.Period, offset);
          Stopping(p, p.step, factor, end);
        },
        [&] {
          ++k;
          return k < st_.Speed && !fmt_.Ended(v, p.cur.position);
        });
    SetPending(p);
  }

  // Portamento up or down by the parameter (or the last one) per tick from the second on.
  void Portamento(Part& p, bool up) {
    ChannelVoice& v = p.v;
    const uint32_t param = p.cell.param;
    if constexpr (Format::kFineSlides) {
      if (param != 0) v.SlideMemory = param;
      const uint32_t x = (v.SlideMemory >> 4) & 0x0F;
      const uint32_t y = v.SlideMemory & 0x0F;
      if (x >= 14) {
        // Fine (x = F, four units per y) and extra fine (x = E): once, when the row starts.
        if (!p.resumed) FinePortamento(p, up, x == 15 ? 4 * y : y);
        return;
      }
    }
    if (param != 0) v.PortaSpeed = static_cast<int32_t>(param);
    const int64_t direction = up ? Format::kPitchUp : -Format::kPitchUp;
    const int64_t start = v.Period;
    const int64_t speed = v.PortaSpeed;
    int64_t pitch = start;
    WalkTicks(
        p,
        [&](uint32_t end) {
          Through(p, fmt_.EffectStep(SlidePitch(pitch)), Amplitude(v.ChannelVolume), end);
        },
        [&] {
          ++st_.TickCount;
          pitch = start + direction * int64_t{st_.TickCount} * speed;
          return true;
        });
    v.Period = ClampPitch(pitch, 0, kMax);
    SetPending(p);
  }

  // Moves the pitch once, at once; the rest of the row plays at the new pitch.
  void FinePortamento(Part& p, bool up, uint32_t amount) {
    ChannelVoice& v = p.v;
    const int64_t moved = int64_t{v.Period} + (up ? Format::kPitchUp : -Format::kPitchUp) *
                                                  static_cast<int64_t>(amount);
    if constexpr (Format::kFineSlides) {
      // S3M keeps a fine slide's period within 1..kMax in the direction it moves.
      v.Period =
          static_cast<int32_t>(up ? std::max<int64_t>(moved, 1) : std::min<int64_t>(moved, kMax));
    } else {
      v.Period = static_cast<int32_t>(moved);
    }
    p.step = fmt_.EffectStep(v.Period);
  }

  // Tone portamento: slides from the period before the note toward the note's period.
  void TonePortamento(Part& p) {
    ChannelVoice& v = p.v;
    int32_t target = 0;
    if (fmt_.TonePortaTarget(v, p.cell, target)) v.PortaTarget = target;
    if (p.cell.param != 0) v.PortaSpeed = static_cast<int32_t>(p.cell.param);
    int64_t pitch = v.PortaPeriod;
    WalkTicks(
        p,
        [&](uint32_t end) {
          Through(p, fmt_.EffectStep(SlidePitch(pitch)), Amplitude(v.ChannelVolume), end);
        },
        [&] {
          ++st_.TickCount;
          pitch = Toward(pitch, v.PortaTarget, v.PortaSpeed);
          return true;
        });
    v.Period = v.PortaPeriod = ClampPitch(pitch, 1, kMax);
    SetPending(p);
  }

  void Vibrato(Part& p) {
    ChannelVoice& v = p.v;
    SetModulation(v, p.cell.param, p.noteStarted);
    WalkTicks(
        p,
        [&](uint32_t end) {
          Through(p, fmt_.EffectStep(v.Period), Amplitude(v.ChannelVolume), end);
        },
        [&] {
          ++st_.TickCount;
          VibratoTick(v);
          return true;
        });
    v.Period = ClampPitch(v.Period, 1, kMax);
    SetPending(p);
  }

  // Tone portamento on toward its target, with a volume slide; the tick count stays.
  void TonePortaVolumeSlide(Part& p) {
    ChannelVoice& v = p.v;
    int64_t pitch = v.PortaPeriod;
    if (p.cell.param != 0) v.SlideMemory = p.cell.param;
    v.VolumeStep = SlideStep(v.SlideMemory);
    int32_t volume = v.ChannelVolume;
    WalkTicks(
        p,
        [&](uint32_t end) {
          Through(p, fmt_.EffectStep(SlidePitch(pitch)), Amplitude(volume), end);
        },
        [&] {
          volume = ClampVolume(int64_t{volume} + v.VolumeStep);
          pitch = Toward(pitch, v.PortaTarget, v.PortaSpeed);
          return true;
        });
    v.ChannelVolume = volume;
    v.Period = v.PortaPeriod = ClampPitch(pitch, 1, kMax);
    SetPending(p);
  }

  // Vibrato on with its last speed and depth, with a volume slide.
  void VibratoVolumeSlide(Part& p) {
    ChannelVoice& v = p.v;
    int32_t volume = v.ChannelVolume;
    if (p.cell.param != 0) v.SlideMemory = p.cell.param;
    v.VolumeStep = SlideStep(v.SlideMemory);
    WalkTicks(
        p, [&](uint32_t end) { Through(p, fmt_.EffectStep(v.Period), Amplitude(volume), end); },
        [&] {
          ++st_.TickCount;
          VibratoTick(v);
          volume = ClampVolume(int64_t{volume} + v.VolumeStep);
          return true;
        });
    v.Period = ClampPitch(v.Period, 1, kMax);
    v.ChannelVolume = volume;
    SetPending(p);
  }

  void Tremolo(Part& p) {
    ChannelVoice& v = p.v;
    SetModulation(v, p.cell.param, p.noteStarted);
    WalkTicks(
        p,
        [&](uint32_t end) {
          Through(p, fmt_.EffectStep(v.Period), Amplitude(v.ChannelVolume), end);
        },
        [&] {
          ++st_.TickCount;
          const int32_t d = NextModulation(v, TREMOLO_SHIFT);
          v.VolumeStep = d;
          v.ChannelVolume = ClampVolume(int64_t{v.ChannelVolume} + d);
          return true;
        });
    SetPending(p);
  }

  void SampleOffset(Part& p) { p.cur.position = p.cell.param << 24; }

  // Volume slide per tick; with both nibbles set it does not slide.
  void VolumeSlide(Part& p) {
    ChannelVoice& v = p.v;
    uint32_t param = p.cell.param;
    if constexpr (Format::kSlideMemory) {
      if (param != 0) v.SlideMemory = param;
      param = v.SlideMemory;
    }
    const uint32_t x = (param >> 4) & 0x0F;
    const uint32_t y = param & 0x0F;
    if constexpr (Format::kFineSlides) {
      if (x == 15 || y == 15) {
        // Fine slides act once, when the row starts; the row then plays plainly.
        if (!p.resumed) FineVolumeSlide(v, x, y);
        return;
      }
    }
    const int32_t change = (x != 0 && y != 0) ? 0 : SlideStep(param);
    v.VolumeStep = change;
    int32_t volume = v.ChannelVolume;
    const uint32_t step = p.step;
    WalkTicks(
        p, [&](uint32_t end) { Through(p, step, Amplitude(volume), end); },
        [&] {
          volume = ClampVolume(int64_t{volume} + change);
          return true;
        });
    v.ChannelVolume = volume;
    SetPending(p);
  }

  // S3M's fine volume slides: DFy down by y (DF0 up by 15), DxF up by x.
  static void FineVolumeSlide(ChannelVoice& v, uint32_t x, uint32_t y) {
    if (x == 15 && y != 15) {
      v.ChannelVolume = std::max(v.ChannelVolume - static_cast<int32_t>(y), 0);
      if (y == 0) v.ChannelVolume = std::min(v.ChannelVolume + 15, 64);
    } else {
      v.ChannelVolume = std::min(v.ChannelVolume + static_cast<int32_t>(x), 64);
    }
  }

  // Jumps to an order: forward always, backward once per song so that a looping song ends.
  void PositionJump(Part& p) {
    const uint32_t target = p.cell.param;
    if (target < order_) {
      if (st_.BackJumpDone == 0) {
        st_.BackJumpDone = 1;
        order_ = target;
      }
    } else {
      order_ = target;
    }
  }

  void SetVolume(Part& p) {
    p.v.ChannelVolume = static_cast<int32_t>(p.cell.param);
    p.v.EffectPending = 0;
  }

  // The break goes on at row 10x + y of the next order, the last break of a row counting.
  void PatternBreak(Part& p) {
    st_.PatternBreakPending = 1;
    st_.BreakRow = 10 * ((p.cell.param >> 4) & 0x0F) + (p.cell.param & 0x0F);
  }

  // The instrument's finetune for its later notes, until the table is rebuilt.
  void SetFinetune(Part& p) {
    const int32_t y = static_cast<int32_t>(p.cell.param & 0x0F);
    const int32_t index = p.v.Index;
    if (index >= 0 && static_cast<size_t>(index) < st_.Instruments.size()) {
      st_.Instruments[static_cast<size_t>(index)].Finetune = y < 8 ? y : y - 16;
    }
  }

  // Restarts the sample every y ticks.
  void Retrigger(Part& p) {
    ChannelVoice& v = p.v;
    const uint32_t every = p.cell.param & 0x0F;
    if (every == 0) return;
    const int32_t factor = Amplitude(v.ChannelVolume);
    const uint32_t step = p.step;
    WalkTicks(
        p, [&](uint32_t end) { Stopping(p, step, factor, end); },
        [&] {
          ++st_.TickCount;
          if constexpr (Format::kRetriggerEndedSamples) {
            if (st_.TickCount % every == 0) {
              p.cur.position = 0;  // restarts where the tick stopped
              return true;
            }
            return !fmt_.Ended(v, p.cur.position);
          } else {
            if (fmt_.Ended(v, p.cur.position)) return false;  // an ended sample stays ended
            if (st_.TickCount % every == 0) p.cur.position = 0;
            return true;
          }
        });
    SetPending(p);
  }

  void FineVolumeUp(Part& p) {
    p.v.ChannelVolume = std::min(p.v.ChannelVolume + static_cast<int32_t>(p.cell.param & 0x0F), 64);
    p.v.EffectPending = 0;
  }

  void FineVolumeDown(Part& p) {
    p.v.ChannelVolume -= static_cast<int32_t>(p.cell.param & 0x0F);
    if (p.v.ChannelVolume <= 0) p.v.ChannelVolume = 0;
    p.v.EffectPending = 0;
  }

  // Silences the note from tick y on (EC0 and EC1 both after the first tick).
  void NoteCut(Part& p) {
    ChannelVoice& v = p.v;
    const uint32_t cutTick = p.cell.param & 0x0F;
    int32_t factor = Amplitude(v.ChannelVolume);
    WalkTicks(
        p, [&](uint32_t end) { Stopping(p, fmt_.EffectStep(v.Period), factor, end); },
        [&] {
          if (cutTick <= ++st_.TickCount) {
            factor = Amplitude(0);
            st_.ActiveChannels &= ~p.mask;
          }
          return !fmt_.Ended(v, p.cur.position);
        });
    SetPending(p);
  }

  // The old sound goes on until tick y, then the sample starts from its beginning.
  void NoteDelay(Part& p) {
    ChannelVoice& v = p.v;
    const uint32_t delay = p.cell.param & 0x0F;
    if (delay == 0) return;
    p.cur.position = v.DelayPosition;
    const uint32_t step = p.step;
    WalkTicks(
        p, [&](uint32_t end) { Through(p, step, Amplitude(v.ChannelVolume), end); },
        [&] {
          if (++st_.TickCount == delay) p.cur.position = 0;
          return true;
        });
    SetPending(p);
  }

  // Speed and tempo change the row length at once, for this row's later channels too.
  void SetSpeed(Part& p) {
    st_.Speed = p.cell.param;
    SetRowLength();
  }

  void SetTempo(Part& p) {
    st_.Tempo = p.cell.param;
    SetRowLength();
  }

  void SetRowLength() {
    st_.RowLength = RowLengthFor(st_, st_.Speed, st_.Tempo);
    if constexpr (Format::kMinRowLength != 0) st_.RowLength = RowLen();
  }

  // Tremor: on for x + 1 ticks, off for y + 1, counted in on and off phases.
  void Tremor(Part& p) {
    ChannelVoice& v = p.v;
    if (p.cell.param != 0) v.TremorMemory = p.cell.param;  // 0 plays the last times again
    const uint32_t on = (v.TremorMemory >> 4) & 0x0F;
    const uint32_t off = v.TremorMemory & 0x0F;
    const uint32_t step = p.step;
    int32_t factor = Amplitude(v.ChannelVolume);
    WalkTicks(
        p, [&](uint32_t end) { Through(p, step, factor, end); },
        [&] {
          const uint32_t t = ++st_.TickCount;
          if (on * st_.TremorOnPhases + off * st_.TremorOffPhases > t) {
            factor = Amplitude(0);
          } else {
            factor = Amplitude(v.ChannelVolume);
            if (st_.TremorOffPhases < st_.TremorOnPhases) {
              ++st_.TremorOffPhases;
            } else {
              ++st_.TremorOnPhases;
            }
          }
          return true;
        });
    st_.TremorOnPhases = 1;
    st_.TremorOffPhases = 0;
    SetPending(p);
  }

  void GlobalVolume(Part& p) { st_.GlobalVolume = std::min<uint32_t>(p.cell.param, 64); }

  EngineState& st_;
  Format fmt_;
  uint32_t outputChannels_;
  mix::MixTarget target_;
  uint32_t order_ = 0;     // the order in play
  uint32_t row_ = 0;       // the row in play
  uint32_t filled_ = 0;    // values of the buffer filled so far
  uint32_t rowStart_ = 0;  // buffer value index where the current row part starts
};

// Renders one buffer with the frame of `Format` in 16-bit or 8-bit output; 8-bit output
// divides by a shift where the format's divisor is a power of two.
template <class Format, bool kWide>
int RenderWith(const EngineContext& context, uint8_t* buffer) {
  if constexpr (kWide) return Frame<Format, mix::Out16>(context, buffer).Render();
  const int32_t divisor = Format(context).Divisor8();
  if (divisor > 0 && (divisor & (divisor - 1)) == 0) {
    return Frame<Format, mix::Out8Shift>(context, buffer).Render();
  }
  return Frame<Format, mix::Out8>(context, buffer).Render();
}

}  // namespace corvina
