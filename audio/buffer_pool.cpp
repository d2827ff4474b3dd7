/*
 * Prepares the per-song PCM buffers and the device playlist that strings them into a ring, renders
 * them before playback and again after each buffer-done message, and rewrites the playlist when
 * the song ends. PrepareAudioBuffers builds the playlist, takes the output format, allocates the
 * tables and buffers, then prefills them. RefillFromPlaylistMessage then re-renders one buffer per
 * message through FillAudioBuffer. At the song's end, or on a skip, that call rewrites the
 * playlist so the device runs into the end message. RenderSongThroughBuffers drives the same fill
 * path without a device and hands each buffer to a writer.
 */
#include "audio/buffer_pool.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "audio/display_thread.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "engine/engine.h"
#include "loader/song.h"

namespace corvina {

BufferPool Pool;

EngineContext PlayingSong() {
  return EngineContext{Song, Engine, Pool.Format};
}

// The song renders in the output the device has accepted, until its end, in the mode it was
// read for.
void TakePlaybackFormat() {
  Pool.Format = PlaybackFormat();
  Pool.Format.Mode = Song.LoadedFor;
}

void ComputeRowLength() {
  ComputeRowLength(Engine, PlaybackFormat());
}

void BufferPool::Reset() {
  for (auto& buffer : AudioBuffers) buffer.reset();
  for (auto& instruction : DevicePlaylist) instruction.Set(0, 0, 0, 0);
  EndBranchIndex = 0;
  EndMessageIndex = 0;
  Format = {};
}

uint32_t PrepareAudioBuffers(uint32_t count) {
  Engine.TickCount = 0;
  BuildDevicePlaylist(count);
  TakePlaybackFormat();
  if (!AllocSongTables(PlayingSong())) return 1;
  if (AllocAudioBuffers(count) != 0) return 1;
  PrefillAudioBuffers(count);
  return 0;
}

void BuildDevicePlaylist(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // PrepareAudioBuffers builds the playlist before allocating, so this address may be stale or
    // null; AllocAudioBuffers enters the real one through SetOperand1.
    const auto address = reinterpret_cast<uintptr_t>(Pool.AudioBuffers[i].get());
    Pool.DevicePlaylist[2 * i].Set(DATA_OPERATION, address, NEVER_FILLED, 0);
    // Buffer index in the high word, code in the low word: buffer 3 gives (3 << 16) + 2003 =
    // 198611, which RefillFromPlaylistMessage splits back into index 3.
    Pool.DevicePlaylist[2 * i + 1].Set(MESSAGE_OPERATION, 0, (i << 16) + BUFFER_DONE_CODE, 0);
  }
  // With count 16 the closing branch sits at 32 and targets instruction 0, looping back to buffer
  // 0; the end message is at 33 and the exit at 34.
  Pool.DevicePlaylist[2 * count].Set(BRANCH_OPERATION, 0, 0, 0);
  Pool.DevicePlaylist[2 * count + 1].Set(MESSAGE_OPERATION, 0, PLAYLIST_END_CODE, 0);
  Pool.DevicePlaylist[2 * count + 2].Set(EXIT_OPERATION, 0, 0, 0);
  Pool.EndBranchIndex = 2 * count;
  Pool.EndMessageIndex = 2 * count + 1;
}

uint32_t AllocAudioBuffers(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    Pool.AudioBuffers[i].reset(new (std::nothrow) uint8_t[AUDIO_BUFFER_SIZE]);
    if (!Pool.AudioBuffers[i]) return 1;
    Pool.DevicePlaylist[2 * i].SetOperand1(reinterpret_cast<uintptr_t>(Pool.AudioBuffers[i].get()));
  }
  return 0;
}

uint32_t PrefillAudioBuffers(uint32_t count) {
  ResetPlaybackCounters();
  TakePlaybackFormat();
  ResetEngineForSong(PlayingSong());
  for (uint32_t i = 0; i < count; ++i) {
    if (FillAudioBuffer(i) != 0) break;
  }
  return 0;
}

uint32_t FillAudioBuffer(uint32_t index) {
  PlaylistInstruction& data = Pool.DevicePlaylist[2 * index];
  // A stop request may have turned the instruction into a branch meanwhile: leave it so.
  data.SetOperand2If(DATA_OPERATION, AUDIO_BUFFER_SIZE);
  const uint32_t result = RenderSong(PlayingSong(), Pool.AudioBuffers[index].get()) == 0 ? 0 : 1;
  // Operand3 counts bytes played since the last fill, so a fresh render restarts it at 0.
  data.SetOperand3(0);
  if (result != 0) {
    // The MESSAGE behind the previous buffer becomes the branch to the end. Index 5 gives b = 4.
    // Index 0 passes 15, which EndPlaylistAfter maps to 0, so buffer 0 still plays before the end.
    EndPlaylistAfter(AUDIO_BUFFER_COUNT, index > 0 ? index - 1 : AUDIO_BUFFER_COUNT - 1);
    return 1;
  }
  if (Flags.SkipForward != 0 || Flags.SkipBack != 0) {
    EndPlaylistNow(AUDIO_BUFFER_COUNT);
    SignalSongEnd();
    return 1;
  }
  return 0;
}

void EndPlaylistAfter(uint32_t count, uint32_t index) {
  const uint32_t b = index < count - 1 ? index : 0;
  Pool.DevicePlaylist[2 * b + 1].Set(BRANCH_OPERATION, 0, Pool.EndMessageIndex, 0);
}

void EndPlaylistNow(uint32_t count) {
  const uint32_t end = Pool.EndMessageIndex;
  // Every DATA instruction becomes a branch to the end message, so the device ends at whichever
  // one it reaches next.
  for (uint32_t i = 0; i < count; ++i) Pool.DevicePlaylist[2 * i].Set(BRANCH_OPERATION, 0, end, 0);
  Pool.DevicePlaylist[Pool.EndBranchIndex].Set(BRANCH_OPERATION, 0, end, 0);
}

void SignalSongEnd() {
  // The block is set before the post, so a refill that runs after the player wakes does not
  // render.
  Flags.RefillBlocked = 1;
  Sync.SongEndSem.Post();
}

void ReleaseAudioBuffers(uint32_t count) {
  Engine.Voices.clear();
  Engine.Voices.shrink_to_fit();
  Engine.Instruments.clear();
  Engine.Instruments.shrink_to_fit();
  for (uint32_t i = 0; i < count; ++i) Pool.AudioBuffers[i].reset();
}

void ResetPlaybackCounters() {
  Engine.RenderedValues = 0;
  Engine.BackJumpDone = 0;
  Engine.RingWriteIndex = 0;
  Engine.TremorOnPhases = 1;
  Engine.TremorOffPhases = 0;
  Display.DisplayUpdates = 0;
}

void RefillFromPlaylistMessage(uint32_t value) {
  if ((value & 0xFFFFu) != BUFFER_DONE_CODE) return;
  const uint32_t index = value >> 16;
  std::lock_guard lock(Sync.PlayerMutex);
  // A null buffer 0 means the pool is released. The index comes from 16 message bits, so it may
  // exceed the ring.
  if (Flags.RefillBlocked == 0 && Pool.AudioBuffers[0] && index < AUDIO_BUFFER_COUNT) {
    FillAudioBuffer(index);
  }
  // The end is signalled even when no fill ran, so a stop is seen at the next message.
  if (Flags.SkipForward != 0 || Flags.StopPressed != 0 || Flags.Stopping != 0) SignalSongEnd();
}

int64_t RenderSongThroughBuffers(const std::function<bool(const uint8_t*, size_t)>& write,
                                 uint64_t maxBuffers) {
  std::lock_guard lock(Sync.PlayerMutex);
  Engine.TickCount = 0;
  BuildDevicePlaylist(AUDIO_BUFFER_COUNT);
  TakePlaybackFormat();
  int64_t written = -1;
  if (AllocSongTables(PlayingSong()) && AllocAudioBuffers(AUDIO_BUFFER_COUNT) == 0) {
    ResetPlaybackCounters();
    ResetEngineForSong(PlayingSong());
    written = 0;
    // A fill that ends the song breaks before counting, so written counts only buffers handed to
    // write.
    for (uint32_t index = 0; static_cast<uint64_t>(written) < maxBuffers;
         index = (index + 1) % AUDIO_BUFFER_COUNT) {
      if (FillAudioBuffer(index) != 0) break;
      ++written;
      if (!write(Pool.AudioBuffers[index].get(), AUDIO_BUFFER_SIZE)) break;
    }
  }
  // The pool is released on every path, including allocation failure, where -1 is returned.
  ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  return written;
}

}  // namespace corvina
