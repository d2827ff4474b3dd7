// Playing times predicted ahead: each song is loaded again and rendered to its end on an
// engine context of its own (never the playing song's), on one background thread of the lowest
// priority, so a song's total is known a fraction of a second after it starts and the rest of
// the play list's soon after. Nothing here is on the audio path: it never waits for this.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/playback.h"

namespace corvina {

// Songs are rendered up to this long; a longer one (one that loops forever) has no total.
inline constexpr uint64_t MAX_PREDICTED_SECONDS = 6 * 3600;

struct SongLength {
  enum class State { Known, Unknown };  // Unknown: cannot be loaded or rendered, or too long
  State state = State::Unknown;
  uint64_t microseconds = 0;  // Known: the time the song plays in its format
};

// Renders the song at `path` to its end in `format` (read for format.Mode, no message box), as
// the player's device plays it (every full buffer, and the one the song ends in when it is the
// buffer ring's first). Gives up
// (Unknown) when `abandon` is set, checked between buffers.
SongLength MeasureSongLength(const std::string& path, const OutputFormat& format,
                             const std::atomic<bool>& abandon,
                             uint64_t capSeconds = MAX_PREDICTED_SECONDS);

class SongTimer {
 public:
  explicit SongTimer(uint64_t capSeconds = MAX_PREDICTED_SECONDS) : capSeconds_(capSeconds) {}
  ~SongTimer();
  SongTimer(const SongTimer&) = delete;
  SongTimer& operator=(const SongTimer&) = delete;

  // Measures the songs of `paths` not measured yet in `format`, in this order, in place of what
  // was waiting. A song being measured that is not the first of `paths` is abandoned (it comes
  // again when its turn comes). Starts the worker thread on first use.
  void Measure(const std::vector<std::string>& paths, const OutputFormat& format);
  // Forgets what was waiting and abandons the song being measured at once (a new list).
  void Cancel();
  // Cancels and ends the worker thread; returns once it has ended. Measure starts it again.
  void Stop();
  // The measured length, or nothing while it is not known yet.
  std::optional<SongLength> Lookup(const std::string& path, const OutputFormat& format) const;
  // True while a song is being measured or waits to be.
  bool Busy() const;

 private:
  using Key = std::tuple<std::string, uint32_t, bool, uint32_t, uint32_t, PlaybackMode>;
  static Key KeyOf(const std::string& path, const OutputFormat& format);
  void Worker();

  const uint64_t capSeconds_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool quit_ = false;
  std::deque<std::pair<std::string, OutputFormat>> queue_;
  std::optional<Key> measuring_;
  std::atomic<bool> abandon_{false};
  std::map<Key, SongLength> lengths_;
};

// The program's timer: the player asks it for each song it starts; the session stops it.
extern SongTimer SongTimes;

}  // namespace corvina
