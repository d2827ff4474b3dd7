// Tracker mode: each format as the trackers that wrote its songs played it. MOD and MTM follow
// ProTracker's rules, S3M Scream Tracker 3's: tick by tick, every channel's row processed
// before any of the row is heard, samples as 16-bit values, panning, a mix that saturates, and
// a song that ends after one pass. Internal to the engine: engine.cpp calls these for songs
// rendered in tracker mode.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace corvina {

// Sizes the tracker tables for the song: converted samples, channels, the mix buffer and the
// record of rows played. False when they cannot be allocated.
bool AllocTrackerTables(const EngineContext& context);

// Back to the song's start. Allocates nothing.
void ResetTracker(const EngineContext& context);

// One buffer, under the render contract of RenderSong. After the song's last row the rest of
// the buffer is silence and the call returns 0; the next call returns 1.
int RenderTracker(const EngineContext& context, uint8_t* buffer);

}  // namespace corvina
