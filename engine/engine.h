// The engine: renders a loaded song into PCM, one 16 384-byte buffer per call, on an explicit
// context (the song, the state of its rendering, the output format). The program's playing
// song renders on Song and Engine; another song can be rendered at the same time on another
// thread with a song and a state of its own.
#pragma once

#include <cstdint>

#include "core/playback.h"
#include "engine/engine_state.h"
#include "loader/song.h"

namespace corvina {

struct EngineContext {
  const LoadedSong& song;  // never changed by the engine
  EngineState& state;
  OutputFormat format;
};

// Sizes the voice table (one zeroed row per channel, at most 32) and the instrument table for
// the song. False when either cannot be allocated.
bool AllocSongTables(const EngineContext& context);

// The engine's part of a play start, done before the first buffer is rendered: counters,
// position and ring back to the song's start, Speed and Tempo from the song, the row length
// recomputed, the instrument table rebuilt and every voice cleared. Allocates nothing.
void ResetEngineForSong(const EngineContext& context);

// Both of the above, for renderers outside the buffer pool. False when the tables cannot be
// allocated.
bool PrepareSongForRendering(const EngineContext& context);

// True when the song's kind has a render routine (a loaded MOD, S3M or MTM song).
bool CanRender(const LoadedSong& song);

// Fills `buffer` (AUDIO_BUFFER_SIZE bytes) with the next stretch of the song, in the routine of
// its kind and the output's width. Result 0: the buffer is full and the song goes on. Result 1:
// the song ended before the buffer was full (or the song cannot be rendered); the buffer must
// not be played. A call after the end renders again from the position the last full buffer
// left. 8-bit output is unsigned, 16-bit output signed little-endian; frames interleave left,
// right in stereo.
int RenderSong(const EngineContext& context, uint8_t* buffer);

// The routines RenderSong chooses from, by kind and width.
int RenderMod8(const EngineContext& context, uint8_t* buffer);
int RenderMod16(const EngineContext& context, uint8_t* buffer);
int RenderS3m8(const EngineContext& context, uint8_t* buffer);
int RenderS3m16(const EngineContext& context, uint8_t* buffer);
int RenderMtm8(const EngineContext& context, uint8_t* buffer);
int RenderMtm16(const EngineContext& context, uint8_t* buffer);

}  // namespace corvina
