/*
 * A test double for the audio device. Each SendCommand copies the fields of its parameter block
 * into a CommandRecord, logs it and asks the test's ResultRule for a result; a nonzero result
 * skips what the command would do. Only a waveform-audio open sets up a playlist, and only
 * MCI_PLAY on that device lets Step walk it through the PlaylistWalker, one whole DATA instruction
 * per call. All state sits behind one non-recursive mutex, which is released before any
 * notification goes out, so a window or Delivery that calls back into the device does not
 * deadlock.
 */
#include "audio/recording_device.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace corvina {

std::string Describe(const CommandRecord& r) {
  std::ostringstream out;
  // Flags and device type are printed in hex; std::dec switches back so the fields after them
  // print in decimal.
  out << "{device " << r.deviceId << ", message " << r.message << ", flags 0x" << std::hex
      << r.flags << std::dec << ", user " << r.userParm << (r.hasParams ? ", block" : ", no block")
      << ", callback " << r.callback << ", type 0x" << std::hex << r.deviceType << std::dec
      << ", element " << r.element << ", alias " << r.alias << ", item " << r.item << ", tag "
      << r.formatTag << ", mode " << r.formatMode << ", channels " << r.channels << ", rate "
      << r.samplesPerSec << ", bits " << r.bitsPerSample << ", time " << r.timeFormat << ", audio "
      << r.audio << ", level " << r.level << ", units " << r.units << "}";
  return out.str();
}

RecordingAudioDevice::RecordingAudioDevice() {
  InstallAudioDevice(this);
}

RecordingAudioDevice::~RecordingAudioDevice() {
  if (&CurrentAudioDevice() == this) InstallAudioDevice(nullptr);
}

namespace {
// The fields of the block that `message` with `flags` carries.
CommandRecord Record(uint16_t deviceId, uint16_t message, uint32_t flags, MCI_GENERIC_PARMS* params,
                     uint16_t userParm) {
  CommandRecord r;
  r.deviceId = deviceId;
  r.message = message;
  r.flags = flags;
  r.userParm = userParm;
  r.hasParams = params != nullptr;
  if (params == nullptr) return r;
  r.callback = params->Callback;
  // Each case reads only its own message's block type, so fields that message does not carry stay
  // 0.
  switch (message) {
    case MCI_OPEN: {
      const auto* p = static_cast<MCI_OPEN_PARMS*>(params);
      r.deviceType = p->DeviceType;
      r.element = p->Element;
      r.alias = p->Alias;
      break;
    }
    case MCI_GETDEVCAPS: {
      const auto* p = static_cast<MCI_WAVE_GETDEVCAPS_PARMS*>(params);
      r.item = p->Item;
      r.formatTag = p->FormatTag;
      r.formatMode = p->FormatMode;
      r.channels = p->Channels;
      r.samplesPerSec = p->SamplesPerSec;
      r.bitsPerSample = p->BitsPerSample;
      break;
    }
    case MCI_SET: {
      const auto* p = static_cast<MCI_SET_PARMS*>(params);
      r.timeFormat = p->TimeFormat;
      r.audio = p->Audio;
      r.level = p->Level;
      const uint32_t waveFlags = MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_SAMPLESPERSEC |
                                 MCI_WAVE_SET_BITSPERSAMPLE | MCI_SET_TIME_FORMAT;
      // The wave block is read only when a wave-format flag is set; a plain volume set leaves
      // channels, rate and bits at 0.
      if ((flags & waveFlags) != 0) {
        const auto* w = static_cast<MCI_WAVE_SET_PARMS*>(params);
        r.channels = w->Channels;
        r.samplesPerSec = w->SamplesPerSec;
        r.bitsPerSample = w->BitsPerSample;
      }
      break;
    }
    case MCI_SET_POSITION_ADVISE:
      r.units = static_cast<MCI_POSITION_PARMS*>(params)->Units;
      break;
    default:
      break;
  }
  return r;
}
}  // namespace

uint32_t RecordingAudioDevice::SendCommand(uint16_t deviceId, uint16_t message, uint32_t flags,
                                           MCI_GENERIC_PARMS* params, uint16_t userParm) {
  std::unique_lock lock(mutex_);
  const CommandRecord record = Record(deviceId, message, flags, params, userParm);
  // The command is logged before the rule runs, so commands the rule fails are recorded too.
  commands_.push_back(record);
  const uint32_t result = rule_ ? rule_(record) : 0;
  // A failing result skips the effect: a failed MCI_OPEN, for example, assigns no DeviceId.
  if (result != 0) return result;
  switch (message) {
    case MCI_OPEN: {
      auto* open = static_cast<MCI_OPEN_PARMS*>(params);
      // Ids wrap from 65535 to 1 and never become 0.
      do {
        ++lastId_;
      } while (lastId_ == 0);
      open->DeviceId = lastId_;
      // Only the last waveform device opened is tracked; a second open replaces its id, window and
      // playlist.
      if ((open->DeviceType & 0xFFFF) == MCI_DEVTYPE_WAVEFORM_AUDIO) {
        waveId_ = lastId_;
        waveCallback_ = open->Callback;
        // Without MCI_OPEN_PLAYLIST the playlist is null, and a later MCI_PLAY does not start
        // playing.
        playlist_ = (flags & MCI_OPEN_PLAYLIST) != 0 ? open->Element : nullptr;
        walker_.Start(playlist_);
        playing_ = false;
      }
      break;
    }
    case MCI_PLAY:
      if (deviceId == waveId_ && playlist_ != nullptr) {
        playing_ = true;
        playWindow_ = params != nullptr ? params->Callback : nullptr;
        playUserParm_ = userParm;
      }
      break;
    case MCI_STOP:
    case MCI_CLOSE:
      if (deviceId == waveId_) playing_ = false;
      break;
    default:
      break;
  }
  return 0;
}

uint32_t RecordingAudioDevice::GetErrorString(uint32_t code, char* text, uint16_t size) {
  std::lock_guard lock(mutex_);
  auto it = errorTexts_.find(code);
  if (it == errorTexts_.end() || text == nullptr || size == 0) return 1;
  // Text is cut to size - 1 bytes and always terminated: with size 4, "abcdef" becomes "abc".
  const size_t length = std::min<size_t>(it->second.size(), size - 1u);
  std::memcpy(text, it->second.data(), length);
  text[length] = '\0';
  return 0;
}

void RecordingAudioDevice::SetResults(ResultRule rule) {
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
}

void RecordingAudioDevice::SetErrorText(uint32_t code, std::string text) {
  std::lock_guard lock(mutex_);
  errorTexts_[code] = std::move(text);
}

void RecordingAudioDevice::SetDelivery(Delivery delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = std::move(delivery);
}

std::vector<CommandRecord> RecordingAudioDevice::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void RecordingAudioDevice::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

bool RecordingAudioDevice::Playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

void RecordingAudioDevice::Deliver(WindowQueue* window, uint32_t message, uint32_t param1,
                                   uint32_t param2) {
  if (window != nullptr) {
    window->Send(message, param1, param2);
    return;
  }
  // delivery_ is copied under the lock and called after it is released, so the callee may use the
  // device.
  Delivery delivery;
  {
    std::lock_guard lock(mutex_);
    delivery = delivery_;
  }
  if (delivery) delivery(message, param1, param2);
}

PlaylistStep RecordingAudioDevice::Step() {
  std::unique_lock lock(mutex_);
  PlaylistStep step;
  // While not playing, the step is kIdle with instruction 0.
  if (!playing_) return step;
  // A DATA instruction is played whole in one step.
  const PlaylistWalker::Step done = walker_.Next(0xFFFFFFFFu);
  step.instruction = done.instruction;
  switch (done.kind) {
    case PlaylistWalker::Kind::kData:
      step.kind = PlaylistStep::kData;
      step.value = done.count;
      // The bytes are copied now, so a later refill of the buffer does not change what was
      // recorded.
      played_.push_back({done.instruction, {done.bytes, done.bytes + done.count}});
      return step;
    case PlaylistWalker::Kind::kMessage: {
      step.kind = PlaylistStep::kMessage;
      step.value = done.value;
      WindowQueue* window = waveCallback_;
      const uint16_t id = waveId_;
      // The play goes on after a message; only the mutex is released before delivery.
      lock.unlock();
      Deliver(window, MM_MCIPLAYLISTMESSAGE, id, done.value);
      return step;
    }
    case PlaylistWalker::Kind::kBranch:
      step.kind = PlaylistStep::kBranch;
      step.value = done.value;
      return step;
    case PlaylistWalker::Kind::kWaiting:
    case PlaylistWalker::Kind::kOther:
      return step;
    case PlaylistWalker::Kind::kExit:
      step.kind = PlaylistStep::kExit;
      break;
  }
  // Rewinding at EXIT makes the next play start at the first instruction; MCI_STOP does not
  // rewind.
  playing_ = false;
  walker_.Rewind();
  WindowQueue* window = playWindow_;
  // The low half holds the code and the high half the user parameter; with user parameter 7,
  // param1 is MCI_NOTIFY_SUCCESSFUL | 0x70000.
  const uint32_t param1 = MCI_NOTIFY_SUCCESSFUL | (uint32_t{playUserParm_} << 16);
  const uint32_t param2 = waveId_ | (uint32_t{MCI_PLAY} << 16);
  lock.unlock();
  Deliver(window, MM_MCINOTIFY, param1, param2);
  return step;
}

bool RecordingAudioDevice::RunToExit(uint32_t maxSteps) {
  for (uint32_t n = 0; n < maxSteps; ++n) {
    // Each Step locks on its own. When nothing is playing, every step is kIdle, so the loop runs
    // all maxSteps steps and returns false.
    if (Step().kind == PlaylistStep::kExit) return true;
  }
  return false;
}

void RecordingAudioDevice::NotifyPlay(uint32_t code) {
  WindowQueue* window;
  uint32_t param1;
  uint32_t param2;
  {
    std::lock_guard lock(mutex_);
    window = playWindow_;
    // The code is masked to 16 bits so it cannot spill into the user parameter. This also delivers
    // when no play is running, using the last play's window.
    param1 = (code & 0xFFFF) | (uint32_t{playUserParm_} << 16);
    param2 = waveId_ | (uint32_t{MCI_PLAY} << 16);
  }
  Deliver(window, MM_MCINOTIFY, param1, param2);
}

std::vector<PlayedData> RecordingAudioDevice::Played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

void RecordingAudioDevice::ClearPlayed() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

}  // namespace corvina
