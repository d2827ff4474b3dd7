/*
 * Prepares an engine state for a song and dispatches each render call. AllocSongTables sizes the
 * voice and instrument tables. ResetEngineForSong brings counters, timing and voices back to the
 * song's start. RenderSong chooses a routine by playback mode, song kind and output width.
 * Allocation must come before the reset, which fills the vectors it sized.
 */
#include "engine/engine.h"

#include <algorithm>
#include <new>

#include "engine/tracker/tracker.h"
#include "loader/instrument_table.h"

namespace corvina {

bool AllocSongTables(const EngineContext& context) {
  EngineState& st = context.state;
  st.TickCount = 0;
  try {
    // A failed allocation is caught and reported as false instead of propagating.
    st.Voices.assign(std::min<uint32_t>(context.song.ChannelCount, MAX_SONG_CHANNELS),
                     ChannelVoice{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!AllocInstrumentTable(context.song, st.Instruments)) return false;
  // Tracker tables are allocated only in tracker mode; in exact mode the result is true once the
  // instrument table exists.
  return context.format.Mode != PlaybackMode::Tracker || AllocTrackerTables(context);
}

void ResetEngineForSong(const EngineContext& context) {
  EngineState& st = context.state;
  const LoadedSong& song = context.song;
  st.RenderedValues = 0;
  st.BackJumpDone = 0;
  st.RingWriteIndex.store(0, std::memory_order_relaxed);
  st.TremorOnPhases = 1;
  st.TremorOffPhases = 0;
  st.ClearPositionRing();

  st.Speed = static_cast<uint32_t>(song.InitialSpeed);
  st.Tempo = static_cast<uint32_t>(song.InitialTempo);
  // This must follow the Speed and Tempo assignments, because the row length is derived from them.
  ComputeRowLength(st, context.format);
  BuildInstrumentTable(song, st.Instruments);
  st.GlobalVolume = song.GlobalVolume;

  // Only the contents are cleared; the size set by AllocSongTables stays.
  std::fill(st.Voices.begin(), st.Voices.end(), ChannelVoice{});
  st.ActiveChannels = 0;
  st.PatternBreakPending = 0;
  st.BreakRow = 0;
  st.TickCount = 0;
  st.PlayOrder = 0;
  st.PlayRow = 0;
  st.RowOffset = 0;
  if (context.format.Mode == PlaybackMode::Tracker) ResetTracker(context);
}

bool PrepareSongForRendering(const EngineContext& context) {
  if (!AllocSongTables(context)) return false;
  ResetEngineForSong(context);
  return true;
}

bool CanRender(const LoadedSong& song) {
  return song.SongKind == SONG_MOD || song.SongKind == SONG_S3M || song.SongKind == SONG_MTM;
}

int RenderSong(const EngineContext& context, uint8_t* buffer) {
  // Tracker mode renders every renderable kind through one routine, and any other kind returns 1,
  // the same as an ended song.
  if (context.format.Mode == PlaybackMode::Tracker) {
    return CanRender(context.song) ? RenderTracker(context, buffer) : 1;
  }
  const bool wide = context.format.Output16Bit;
  switch (context.song.SongKind) {
    case SONG_MOD:
      return wide ? RenderMod16(context, buffer) : RenderMod8(context, buffer);
    case SONG_S3M:
      return wide ? RenderS3m16(context, buffer) : RenderS3m8(context, buffer);
    case SONG_MTM:
      return wide ? RenderMtm16(context, buffer) : RenderMtm8(context, buffer);
    default:
      return 1;
  }
}

}  // namespace corvina
