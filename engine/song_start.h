// Getting the engine ready for a song: the tables a song needs while it plays, and the state
// every render routine expects before the song's first buffer.
#pragma once

namespace corvina {

// Sizes the voice table (one zeroed row per channel of the loaded song, at most 32) and the
// instrument table for the loaded song. False when either cannot be allocated.
bool AllocSongTables();

// The engine's part of a play start, done before the first buffer is rendered: counters,
// position and ring back to the song's start, Speed and Tempo from the song, the row length
// recomputed, the instrument table rebuilt and every voice cleared. Allocates nothing.
void ResetEngineForSong();

// Both of the above, for renderers outside the buffer pool (the command-line tools).
// False when the tables cannot be allocated.
bool PrepareSongForRendering();

}  // namespace corvina
