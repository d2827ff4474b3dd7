/*
 * Gets the engine ready for a newly loaded song. AllocSongTables sizes the voice table
 * (Song.ChannelCount, capped at MAX_CHANNELS) and then the instrument table. ResetEngineForSong
 * returns counters, position and voices to the song's start. PrepareSongForRendering runs them in
 * that order.
 */
#include "engine/song_start.h"

#include <algorithm>
#include <new>

#include "engine/engine_state.h"
#include "loader/instrument_table.h"
#include "loader/song.h"

namespace corvina {

bool AllocSongTables() {
  Engine.TickCount = 0;
  try {
    Engine.Voices.assign(std::min<uint32_t>(Song.ChannelCount, MAX_CHANNELS), ChannelVoice{});
  } catch (const std::bad_alloc&) {
    // A failed voice allocation returns false before the instrument table is tried.
    return false;
  }
  return AllocInstrumentTable();
}

void ResetEngineForSong() {
  Engine.RenderedValues = 0;
  Engine.BackJumpDone = 0;
  Engine.RingWriteIndex.store(0, std::memory_order_relaxed);
  Engine.TremorOnPhases = 1;
  Engine.TremorOffPhases = 0;
  Engine.ClearPositionRing();

  Engine.Speed = static_cast<uint32_t>(Song.InitialSpeed);
  Engine.Tempo = static_cast<uint32_t>(Song.InitialTempo);
  ComputeRowLength();
  BuildInstrumentTable();

  // Clears the voices in place, keeping the size AllocSongTables gave the table.
  std::fill(Engine.Voices.begin(), Engine.Voices.end(), ChannelVoice{});
  Engine.ActiveChannels = 0;
  Engine.PatternBreakPending = 0;
  Engine.BreakParam = 0;
  Engine.TickCount = 0;
  Engine.PlayOrder = 0;
  Engine.PlayRow = 0;
  Engine.RowOffset = 0;
}

bool PrepareSongForRendering() {
  if (!AllocSongTables()) return false;
  // Reset comes second because it clears the voices that the allocation sized.
  ResetEngineForSong();
  return true;
}

}  // namespace corvina
