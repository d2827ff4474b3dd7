/*
 * Fills the playback instrument table from a loaded song, one row per MOD sample, S3M instrument
 * or MTM sample. AllocInstrumentTable sizes the table by SongKind first. BuildInstrumentTable then
 * hands off to the builder for that kind, which resets each row, reads length, loop start, volume
 * and finetune from the format's records, and clips the length to the data held where it can.
 * Every builder derives the loop fields through FinishLoop and stops at the table's size.
 */
#include "loader/instrument_table.h"

#include <algorithm>

#include "loader/bytes.h"
#include "loader/song.h"

namespace corvina {
namespace {

// The loop fields every kind derives the same way from Length, LoopStart and the raw end.
void FinishLoop(PlaybackInstrument& row, uint32_t rawLoopEnd) {
  // Example: Length 1000, LoopStart 900, raw end 1200 gives LoopEnd 1000, LoopLength 100 and
  // Looped 1. A start past the end wraps LoopLength to a value that is negative as signed, so
  // Looped stays 0.
  row.LoopEnd = std::min(row.Length, rawLoopEnd);
  row.LoopLength = row.LoopEnd - row.LoopStart;
  row.Looped = static_cast<int32_t>(row.LoopLength) > 2 ? 1 : 0;
}

// Null both for an index past the blocks and for an empty block, so a row never points at an empty
// block.
const uint8_t* DataOf(const std::vector<Block>& blocks, size_t i) {
  return i < blocks.size() && !blocks[i].empty() ? blocks[i].data() : nullptr;
}

void BuildMod(const LoadedSong& song, InstrumentTable& table) {
  const Bytes header(song.ModHeader);
  for (size_t i = 0; i < MOD_SAMPLE_SLOTS && i < table.size(); ++i) {
    PlaybackInstrument& row = table[i];
    row = PlaybackInstrument{};
    // Records are 30 bytes from offset 20, with word counts doubled into bytes: a length word of
    // 500 gives Length 1000.
    const size_t rec = 20 + i * 30;
    row.Index = static_cast<int32_t>(i);
    row.Data = song.ModSamples[i].empty() ? nullptr : song.ModSamples[i].data();
    row.Length = uint32_t{U16be(header, rec + 22)} * 2;
    row.LoopStart = uint32_t{U16be(header, rec + 26)} * 2;
    row.Volume = U8(header, rec + 25);
    row.Finetune = static_cast<int8_t>(U8(header, rec + 24));
    FinishLoop(row, row.LoopStart + uint32_t{U16be(header, rec + 28)} * 2);
  }
}

void BuildS3m(const LoadedSong& song, InstrumentTable& table) {
  const size_t rows = std::min<size_t>(song.S3mInstrumentCount, table.size());
  for (size_t i = 0; i < rows; ++i) {
    PlaybackInstrument& row = table[i];
    row = PlaybackInstrument{};
    row.Index = static_cast<int32_t>(i);
    if (i >= song.S3mInstruments.size() || song.S3mInstruments[i].empty()) continue;
    const Bytes record(song.S3mInstruments[i]);
    const uint8_t* block = DataOf(song.S3mSamples, i);
    // The data starts 4 bytes into the block; the loop points are taken unchanged.
    row.Length = U32le(record, 16) - 4;
    // A block of 1004 bytes and a record length of 2000 give Data past the 4-byte prefix and
    // Length 1000.
    if (block != nullptr && song.S3mSamples[i].size() > 4) {
      row.Data = block + 4;
      row.Length =
          std::min<uint32_t>(row.Length, static_cast<uint32_t>(song.S3mSamples[i].size() - 4));
    } else if (block != nullptr) {
      row.Length = 0;  // 3 or 4 bytes: nothing to play
    }
    row.LoopStart = U32le(record, 20);
    row.Volume = U8(record, 28);
    row.Finetune = 0;
    FinishLoop(row, U32le(record, 24));
  }
}

void BuildMtm(const LoadedSong& song, InstrumentTable& table) {
  const size_t rows = std::min<size_t>(song.MtmSampleCount, table.size());
  for (size_t i = 0; i < rows; ++i) {
    PlaybackInstrument& row = table[i];
    row = PlaybackInstrument{};
    row.Index = static_cast<int32_t>(i);
    row.Data = DataOf(song.MtmSamples, i);
    if (i >= song.MtmSampleRecords.size() || song.MtmSampleRecords[i].empty()) continue;
    const Bytes record(song.MtmSampleRecords[i]);
    row.Length = U32le(record, 22);
    row.LoopStart = U32le(record, 26);
    row.Finetune = static_cast<int8_t>(U8(record, 34));
    row.Volume = U8(record, 35);
    if (row.Data != nullptr) {
      // Length never exceeds the bytes held for this sample.
      row.Length = std::min<uint32_t>(row.Length, static_cast<uint32_t>(song.MtmSamples[i].size()));
    }
    FinishLoop(row, U32le(record, 30));
  }
}

}  // namespace

bool AllocInstrumentTable(const LoadedSong& song, InstrumentTable& table) {
  size_t rows = 0;
  switch (song.SongKind) {
    case SONG_MOD:
    case SONG_MTM:
      rows = INSTRUMENT_ROWS_MOD_MTM;
      break;
    case SONG_S3M:
      rows = song.S3mInstrumentCount;
      break;
    default:
      break;
  }
  try {
    // Every row is replaced by a zero row; an unknown kind gets an empty table.
    table.assign(rows, PlaybackInstrument{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void BuildInstrumentTable(const LoadedSong& song, InstrumentTable& table) {
  switch (song.SongKind) {
    case SONG_MOD:
      BuildMod(song, table);
      break;
    case SONG_S3M:
      BuildS3m(song, table);
      break;
    case SONG_MTM:
      BuildMtm(song, table);
      break;
    default:
      break;
  }
}

}  // namespace corvina
