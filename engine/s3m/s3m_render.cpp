// S3M render routines: the order, row and channel loop. Each row is rendered channel by
// channel, each channel's whole row part at once; a row cut by the buffer's end is finished
// by the next call from the cells kept in the voices.
#include <algorithm>
#include <cstring>

#include "core/pitch_tables.h"
#include "core/playback.h"
#include "engine/render.h"
#include "engine/s3m/s3m_engine.h"
#include "engine/s3m/s3m_pass.h"
#include "loader/bytes.h"
#include "loader/song.h"

namespace corvina {
namespace {

constexpr size_t kOrderCountOffset = 32;
constexpr size_t kInstrumentCountOffset = 34;
constexpr size_t kPatternCountOffset = 36;
constexpr size_t kGlobalVolumeOffset = 48;
constexpr size_t kChannelSettingsOffset = 64;
constexpr size_t kC2spdOffset = 32;
constexpr uint32_t kDefaultC2spd = 8363;
constexpr uint8_t kSkipOrder = 254;
constexpr uint8_t kEndOrder = 255;
constexpr uint8_t kNoteCut = 0xEF;
constexpr uint8_t kNoNote = 0xFF;

uint32_t OutputChannels() {
  return Playback.OutputChannels.load(std::memory_order_relaxed) == 2 ? 2 : 1;
}

// Order entry p; entries the file did not hold end the song.
uint8_t OrderAt(uint32_t p) {
  return p < Song.S3mOrders.size() ? Song.S3mOrders[p] : kEndOrder;
}

// The pattern's grid, or nullptr for a pattern without one (it plays as an empty pattern).
const uint8_t* GridOf(uint32_t pattern) {
  if (pattern >= Song.S3mPatterns.size()) return nullptr;
  const Block& grid = Song.S3mPatterns[pattern];
  return grid.size() == S3M_GRID_SIZE ? grid.data() : nullptr;
}

// A cell whose instrument number is in range restarts that instrument on the channel. An
// instrument without sample data (or without a record) starts nothing: the channel falls
// silent and keeps the rest of its voice.
void StartNote(ChannelVoice& v, uint32_t bit) {
  v.DelayPosition = v.Position;
  v.Position = 0;
  const size_t i = size_t{v.Cell[1]} - 1;
  if (i >= Song.S3mSamples.size() || Song.S3mSamples[i].empty() ||
      i >= Song.InstrumentTable.size()) {
    Engine.ActiveChannels &= ~bit;
    return;
  }
  Engine.ActiveChannels |= bit;
  CopyInstrument(v, Song.InstrumentTable[i]);
  v.EffectPending = 0;
  v.ChannelVolume = v.Cell[2];
  v.PortaPeriod = v.Period;
  // Without a note (0xFF) the sample restarts at the channel's current period.
  const uint8_t note = v.Cell[0];
  if (note != 0 && note != kNoNote && note != kNoteCut) {
    v.Period = static_cast<int32_t>(S3mNotePeriod(note, v.Index));
  }
  v.VolumeStep = 0;
}

// What one render call works with besides the engine state.
struct Call {
  uint8_t* buffer;
  uint32_t stride;
  uint32_t instrumentCount;
  uint32_t order;  // the order position p
};

template <bool Wide>
void ChannelStep(Call& call, uint32_t j, const uint8_t* grid, uint32_t row, uint32_t rowStart,
                 uint32_t room) {
  ChannelVoice& v = Engine.Voices[j];
  const uint32_t bit = 1u << j;
  const bool fresh = Engine.RowOffset == 0;
  bool noteStarted = false;
  bool hasEffect = false;
  if (fresh) {
    Engine.TickCount = 0;
    if (grid != nullptr) {
      std::memcpy(v.Cell.data(), grid + (size_t{row} * S3M_GRID_CHANNELS + j) * S3M_CELL_SIZE,
                  S3M_CELL_SIZE);
    } else {
      v.Cell.fill(0);
    }
    noteStarted = v.Cell[1] >= 1 && v.Cell[1] <= call.instrumentCount;
    hasEffect = v.Cell[3] != 0;
  } else {
    hasEffect = v.EffectPending == 1;
  }
  if (noteStarted) StartNote(v, bit);
  // A note cut silences the channel until something makes it sound again.
  if (fresh && v.Cell[0] == kNoteCut) Engine.ActiveChannels &= ~bit;

  s3m::Pass pass{
      .voice = v,
      .bit = bit,
      .buffer = call.buffer,
      .rowStart = rowStart,
      .rowOffset = Engine.RowOffset,
      .room = room,
      .stride = call.stride,
      .counter = Engine.RowOffset,
      .end = std::min(Engine.RowLength, Engine.RowOffset + room),
      .position = v.Position,
      .noteStarted = noteStarted,
      .resumed = !fresh,
      .order = call.order,
  };
  if ((Engine.ActiveChannels & bit) == 0 && !hasEffect) return;

  // In stereo, channels set to 8 or more sound on the right: one value later.
  const bool right = U8(Bytes(Song.S3mHeader), kChannelSettingsOffset + j) >= 8;
  if (call.stride == 2 && right) ++pass.counter;

  if (hasEffect) {
    v.EffectParam = v.Cell[4];
    s3m::RunEffect<Wide>(pass, v.Cell[3], v.Cell[4]);
  }
  // What the effect left (all of the pass without one) plays at the voice's pitch and volume.
  s3m::Mix<Wide>(pass, pass.end, S3mStep(v.Period), S3mAmplitude(v.ChannelVolume), true);
  if ((pass.position >> 16) >= s3m::PlayableLength(v)) Engine.ActiveChannels &= ~bit;
  v.Position = pass.position;
}

template <bool Wide>
int RenderS3m(uint8_t* buffer) {
  constexpr uint32_t kCapacity = Wide ? AUDIO_BUFFER_SIZE / 2 : AUDIO_BUFFER_SIZE;
  std::memset(buffer, 0, AUDIO_BUFFER_SIZE);
  const Bytes header(Song.S3mHeader);
  const uint32_t orderCount = U16le(header, kOrderCountOffset);
  const uint32_t patternCount = U16le(header, kPatternCountOffset);
  Engine.SongLength.store(orderCount, std::memory_order_relaxed);
  if (header.size() < S3M_HEADER_SIZE || Engine.Voices.size() < s3m::kChannels) return 1;

  Call call{.buffer = buffer,
            .stride = OutputChannels(),
            .instrumentCount = U16le(header, kInstrumentCountOffset),
            .order = Engine.PlayOrder};
  const uint32_t bytesPerValue = Wide ? 2 : 1;
  s3m::SetRowLength(Engine.RowLength);
  uint32_t& p = call.order;
  uint32_t row = Engine.PlayRow;
  uint32_t filled = 0;

  for (;;) {
    // Order step: find the next pattern to play.
    if (p >= orderCount) return 1;
    while (OrderAt(p) == kSkipOrder) {
      if (++p >= orderCount) return 1;
    }
    const uint32_t pattern = OrderAt(p);
    if (pattern >= patternCount) return 1;
    if (row >= S3M_ROWS) {
      ++p;
      row = 0;
      Engine.RowOffset = 0;
      continue;
    }
    // The pattern is looked up here only: an order jump lets the pattern in play go on.
    const uint8_t* grid = GridOf(pattern);

    for (;;) {
      const uint32_t room = kCapacity - filled;
      const bool fresh = Engine.RowOffset == 0;
      for (uint32_t j = 0; j < s3m::kChannels; ++j) {
        ChannelStep<Wide>(call, j, grid, row, filled, room);
      }
      const uint32_t end = std::min(Engine.RowLength, Engine.RowOffset + room);
      const uint32_t advance = end - Engine.RowOffset;
      filled += advance;
      Engine.RenderedValues += advance;
      if (fresh) {
        Engine.WritePositionRecord(Engine.ActiveChannels, p & 0xFF,
                                   Engine.RenderedValues * bytesPerValue / call.stride);
      }

      const bool complete = end == Engine.RowLength;
      uint32_t nextOrder = p;
      uint32_t nextRow = row;
      if (complete) {
        if (Engine.PatternBreakPending != 0) {
          Engine.PatternBreakPending = 0;
          nextOrder = p + 1;
          nextRow = Engine.BreakParam;
        } else if (row + 1 >= S3M_ROWS) {
          nextOrder = p + 1;
          nextRow = 0;
        } else {
          nextRow = row + 1;
        }
      }

      if (filled >= kCapacity) {
        Engine.PlayOrder = nextOrder;
        Engine.PlayRow = nextRow;
        Engine.RowOffset = complete ? 0 : end;
        if constexpr (!Wide) {
          for (uint32_t i = 0; i < AUDIO_BUFFER_SIZE; ++i) {
            buffer[i] = static_cast<uint8_t>(buffer[i] + 0x80);
          }
        }
        return 0;
      }
      // A pass ends at the row's end or at the buffer's: this row is complete.
      Engine.RowOffset = 0;
      row = nextRow;
      if (nextOrder != p) {
        p = nextOrder;
        break;
      }
    }
  }
}

}  // namespace

uint32_t S3mNotePeriod(uint8_t note, int32_t instrument) {
  const uint32_t n = (note & 0x0Fu) * 12 + (note >> 4);
  const uint32_t index = std::min<uint32_t>(n + 3, PERIOD_NOTES - 1);
  uint32_t c2spd = 0;
  if (instrument >= 0 && static_cast<size_t>(instrument) < Song.S3mInstruments.size()) {
    c2spd = U32le(Song.S3mInstruments[static_cast<size_t>(instrument)], kC2spdOffset) & 0xFFFF;
  }
  if (c2spd == 0) c2spd = kDefaultC2spd;
  return static_cast<uint32_t>(Tables.PeriodTable[index]) / 4 * 16 * kDefaultC2spd / c2spd;
}

uint32_t S3mStep(int32_t period) {
  const int32_t quarter = std::min(std::max(period, 0) / 4, MAX_PERIOD);
  const uint64_t rate = Playback.SampleRate.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(
      static_cast<uint64_t>(Tables.StepTable[static_cast<size_t>(quarter)]) * 22050 / rate);
}

uint32_t S3mAmplitude(int32_t volume) {
  const uint32_t v = volume > 0 ? static_cast<uint32_t>(volume) : 0;
  const uint32_t global = U8(Bytes(Song.S3mHeader), kGlobalVolumeOffset);
  return (global * ((v * OutputChannels()) >> 1)) >> 6;
}

int RenderS3m8(uint8_t* buffer) {
  return RenderS3m<false>(buffer);
}
int RenderS3m16(uint8_t* buffer) {
  return RenderS3m<true>(buffer);
}

}  // namespace corvina
