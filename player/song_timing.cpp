/*
 * Measures how long songs play by loading each again and rendering it silently to its end on an
 * engine state of its own. SongTimer queues path and format pairs under mutex_. Worker runs on one
 * low-priority thread: it pops a pair, drops the lock while MeasureSongLength runs, and stores the
 * result in lengths_ unless abandon_ was raised meanwhile. Measure replaces the queue and starts
 * the thread; Cancel empties it; Stop also ends and joins the thread.
 */
#include "player/song_timing.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "audio/buffer_pool.h"
#include "core/message_box.h"
#include "engine/engine.h"
#include "loader/song.h"

namespace corvina {

SongTimer SongTimes;

namespace {

// The measuring thread only takes time nothing else wants: the idle class where the system
// has it, else the weakest nice value.
void LowerThreadPriority() {
  sched_param param{};
  // With pid 0 this applies to the calling thread only; if both calls fail, measuring runs at
  // normal priority.
  if (sched_setscheduler(0, SCHED_IDLE, &param) == 0) return;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, tid, 19);
}

uint64_t BytesPerSecondOf(const OutputFormat& format) {
  // At 22050 Hz, 2 channels and 16 bits this gives 22050 × 2 × 2 = 88200 bytes per second. A zero
  // field gives 0, and the caller then returns Unknown before any division.
  return uint64_t{format.SampleRate} * format.OutputChannels * (format.Output16Bit ? 2 : 1);
}

}  // namespace

SongLength MeasureSongLength(const std::string& path, const OutputFormat& format,
                             const std::atomic<bool>& abandon, uint64_t capSeconds) {
  SongLength length;
  const uint64_t bytesPerSecond = BytesPerSecondOf(format);
  if (bytesPerSecond == 0) return length;
  SilentMessageFrontEnd silent;
  LoadedSong song;
  if (LoadSong(song, path, silent, LoadOptions{format.Mode}) != 0 || !CanRender(song)) {
    return length;
  }
  EngineState state;
  OutputFormat played = format;
  played.Mode = song.LoadedFor;
  const EngineContext context{song, state, played};
  if (!PrepareSongForRendering(context)) return length;
  const uint64_t maxBuffers = capSeconds * bytesPerSecond / AUDIO_BUFFER_SIZE;
  std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  uint64_t buffers = 0;
  for (;;) {
    if (abandon.load(std::memory_order_relaxed)) return length;
    if (buffers >= maxBuffers) return length;  // plays on past the cap: no total
    if (RenderSong(context, buffer.data()) != 0) break;
    ++buffers;
  }
  // The device plays every full buffer, and also the one the song ended in when that is the
  // ring's first buffer: the end is marked after the buffer before it, which wraps to it.
  if (buffers % AUDIO_BUFFER_COUNT == 0) ++buffers;
  length.state = SongLength::State::Known;
  length.microseconds = buffers * AUDIO_BUFFER_SIZE * 1000000 / bytesPerSecond;
  return length;
}

// Without this, a joinable thread_ would be destroyed, which ends the program through
// std::terminate.
SongTimer::~SongTimer() {
  Stop();
}

SongTimer::Key SongTimer::KeyOf(const std::string& path, const OutputFormat& format) {
  return Key{
      path,       format.SampleRate, format.Output16Bit, format.OutputChannels, format.TempoScale,
      format.Mode};
}

void SongTimer::Measure(const std::vector<std::string>& paths, const OutputFormat& format) {
  std::lock_guard lock(mutex_);
  queue_.clear();
  for (const std::string& path : paths) {
    if (lengths_.count(KeyOf(path, format)) == 0) queue_.emplace_back(path, format);
  }
  // Abandoned only when the new list does not start with it. It is not in lengths_, so if it is in
  // `paths` it was queued again above.
  if (measuring_ && (paths.empty() || *measuring_ != KeyOf(paths.front(), format))) {
    abandon_ = true;
  }
  if (!thread_.joinable()) {
    // Reset so that a thread started after Stop does not quit at once.
    quit_ = false;
    thread_ = std::thread([this] { Worker(); });
  }
  wake_.notify_one();
}

void SongTimer::Cancel() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  if (measuring_) abandon_ = true;
}

void SongTimer::Stop() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    quit_ = true;
    abandon_ = true;
  }
  wake_.notify_one();
  // Joined outside the lock, since Worker takes the lock again once an abandoned measurement
  // returns.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  abandon_ = false;
}

std::optional<SongLength> SongTimer::Lookup(const std::string& path,
                                            const OutputFormat& format) const {
  std::lock_guard lock(mutex_);
  const auto it = lengths_.find(KeyOf(path, format));
  if (it == lengths_.end()) return std::nullopt;
  return it->second;
}

bool SongTimer::Busy() const {
  std::lock_guard lock(mutex_);
  return measuring_.has_value() || !queue_.empty();
}

void SongTimer::Worker() {
  LowerThreadPriority();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    auto [path, format] = std::move(queue_.front());
    queue_.pop_front();
    const Key key = KeyOf(path, format);
    // A path listed twice is queued twice; the second copy finds the first one's result and is
    // skipped.
    if (lengths_.count(key) != 0) continue;
    measuring_ = key;
    // Cleared under the lock before measuring, so an abandon meant for an earlier song does not
    // cut this one short.
    abandon_ = false;
    lock.unlock();
    const SongLength length = MeasureSongLength(path, format, abandon_, capSeconds_);
    lock.lock();
    // An abandoned result is not stored, so the song is measured again when it is queued later.
    if (!abandon_) lengths_[key] = length;
    measuring_.reset();
  }
}

}  // namespace corvina
