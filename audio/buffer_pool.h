// The buffer pool: sixteen PCM buffers strung into a ring by the device playlist, the prefill
// that renders them before playback starts, and the refill that renders a buffer again each
// time the device has played it. Also how the end of a song reaches the device (the playlist
// runs into an end message and an exit) and the player (SongEndSem).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/mci.h"
#include "audio/playlist.h"
#include "engine/engine.h"

namespace corvina {

inline constexpr uint32_t AUDIO_BUFFER_COUNT = 16;
inline constexpr uint32_t BUFFER_DONE_CODE = 2003;   // low word of a buffer-done MESSAGE
inline constexpr uint32_t PLAYLIST_END_CODE = 2000;  // operand of the end MESSAGE
static_assert(DEVICE_PLAYLIST_LENGTH == 2 * AUDIO_BUFFER_COUNT + 3);

struct BufferPool {
  // Buffers of AUDIO_BUFFER_SIZE bytes, null while not allocated. Allocated, refilled and
  // released under PlayerMutex.
  std::array<std::unique_ptr<uint8_t[]>, AUDIO_BUFFER_COUNT> AudioBuffers;
  std::array<PlaylistInstruction, DEVICE_PLAYLIST_LENGTH> DevicePlaylist;
  std::atomic<uint32_t> EndBranchIndex{0};   // the BRANCH that closes the ring
  std::atomic<uint32_t> EndMessageIndex{0};  // the end MESSAGE, followed by the EXIT
  // The output the playing song renders in, taken from the playback settings when its
  // buffers are prepared (after the device has confirmed width and channels).
  OutputFormat Format;

  // Frees the buffers and clears the playlist: the state at program start.
  void Reset();
};
extern BufferPool Pool;

// The program's playing song (Song, Engine) in the output its buffers were prepared for.
EngineContext PlayingSong();

// Takes the output of the playback settings for the playing song, in the mode Song was read
// for: a song set up for playback renders in it until its end.
void TakePlaybackFormat();

// The program's row length (Engine) for the playback settings: at start-up once the settings
// are applied and before each song is loaded; the device's position reports count in it.
void ComputeRowLength();

// Per-song set-up under PlayerMutex: builds the playlist, allocates the voice table, the
// instrument table and the buffers, and prefills them. Returns 1 when an allocation failed:
// playback must then not be started (the song is skipped); ReleaseAudioBuffers frees the rest.
uint32_t PrepareAudioBuffers(uint32_t count);
// Writes the 2*count+3 instructions of the ring and records EndBranchIndex/EndMessageIndex.
void BuildDevicePlaylist(uint32_t count);
// Allocates buffers 0..count-1 in order, entering each into its DATA instruction. 1 at the
// first failure (the buffers allocated so far stay in the table).
uint32_t AllocAudioBuffers(uint32_t count);
// ResetPlaybackCounters and the engine's reset for the song (ResetEngineForSong), then
// FillAudioBuffer for 0..count-1 until one reports the end. Returns 0.
uint32_t PrefillAudioBuffers(uint32_t count);
// Renders buffer `index` with the routine of the song's kind and width; at the song's end (or
// when a skip is requested) rewrites the playlist. Returns 1 when this call ended the song.
// Callers hold PlayerMutex.
uint32_t FillAudioBuffer(uint32_t index);
// Turns the MESSAGE behind buffer `index` (behind buffer 0 when index is count-1) into a
// branch to the end message.
void EndPlaylistAfter(uint32_t count, uint32_t index);
// Turns every DATA instruction, and the ring's closing branch, into a branch to the end
// message. Needs no lock: a running refill leaves a rewritten DATA instruction alone.
void EndPlaylistNow(uint32_t count);
// Blocks further refills and posts SongEndSem. Any thread.
void SignalSongEnd();
// Frees the voice table, the instrument table and buffers 0..count-1. Only after the device
// has been closed.
void ReleaseAudioBuffers(uint32_t count);
// Zeroes the per-song counters of the engine and the display.
void ResetPlaybackCounters();
// The refill cycle: the reaction of the audio window to a playlist message with `value`.
void RefillFromPlaylistMessage(uint32_t value);

// Renders the loaded song from its start through FillAudioBuffer in ring order, the order the
// device plays the buffers in, and hands every buffer whose render returned 0 to `write`;
// stops at the song's end, when `write` returns false, or after `maxBuffers` buffers. (The
// device also plays a buffer 0
// whose render reported the end; that one is not handed on.) Allocates and releases the pool
// itself under PlayerMutex: call it while no song is set up. Returns the number of buffers
// handed on, or -1 when the pool cannot be allocated.
int64_t RenderSongThroughBuffers(const std::function<bool(const uint8_t*, size_t)>& write,
                                 uint64_t maxBuffers);

}  // namespace corvina
