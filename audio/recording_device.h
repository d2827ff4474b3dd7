// A device for tests: it logs every command with the fields of its parameter block, answers
// with results a test chooses, and plays its playlist only when the test steps it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio/mci.h"
#include "audio/playlist_walker.h"

namespace corvina {

// One command as the device received it. Fields the message's block does not have stay 0.
struct CommandRecord {
  uint16_t deviceId = 0;
  uint16_t message = 0;
  uint32_t flags = 0;
  uint16_t userParm = 0;
  bool hasParams = false;
  WindowQueue* callback = nullptr;
  // MCI_OPEN
  uint32_t deviceType = 0;
  const PlaylistInstruction* element = nullptr;
  uint32_t alias = 0;
  // MCI_GETDEVCAPS
  uint32_t item = 0;
  uint32_t formatTag = 0;
  uint32_t formatMode = 0;
  // MCI_GETDEVCAPS and the wave sets
  uint32_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t bitsPerSample = 0;
  // MCI_SET
  uint32_t timeFormat = 0;
  uint32_t audio = 0;
  uint32_t level = 0;
  // MCI_SET_POSITION_ADVISE
  uint32_t units = 0;
  bool operator==(const CommandRecord&) const = default;
};
std::string Describe(const CommandRecord& record);

// What one step of the playlist did.
struct PlaylistStep {
  enum Kind { kIdle, kData, kMessage, kBranch, kExit } kind = kIdle;  // kIdle: nothing done
  uint32_t instruction = 0;  // index of the instruction executed
  uint32_t value = 0;        // MESSAGE: the operand; BRANCH: the target; DATA: bytes played
};

// A DATA instruction played: its index and a copy of the bytes.
struct PlayedData {
  uint32_t instruction = 0;
  std::vector<uint8_t> bytes;
};

class RecordingAudioDevice final : public AudioDevice {
 public:
  // Gives the result of each command (0 unless the rule says otherwise).
  using ResultRule = std::function<uint32_t(const CommandRecord&)>;
  // Carries a notification when the device has no callback window.
  using Delivery = std::function<void(uint32_t message, uint32_t param1, uint32_t param2)>;

  // Installs itself as the current device for its lifetime.
  RecordingAudioDevice();
  ~RecordingAudioDevice() override;

  uint32_t SendCommand(uint16_t deviceId, uint16_t message, uint32_t flags,
                       MCI_GENERIC_PARMS* params, uint16_t userParm) override;
  uint32_t GetErrorString(uint32_t code, char* text, uint16_t size) override;

  void SetResults(ResultRule rule);
  // The text of an error code; codes without a text make GetErrorString fail.
  void SetErrorText(uint32_t code, std::string text);
  // Notifications go to the callback window given with the command (sent: the step returns
  // once the window has handled them); without one they go to `delivery` when set.
  void SetDelivery(Delivery delivery);

  std::vector<CommandRecord> Commands() const;
  void ClearCommands();

  // Playing: MCI_PLAY starts at the first instruction, MCI_STOP and MCI_CLOSE end it.
  bool Playing() const;
  // Executes the next instruction: DATA is recorded as played, MESSAGE is delivered, BRANCH
  // jumps, EXIT completes the play (MM_MCINOTIFY, successful, with the play's user parameter).
  // A DATA instruction whose buffer was played and not refilled since is waited at: the step
  // does nothing and returns kIdle.
  PlaylistStep Step();
  // Steps until the play completes or `maxSteps` steps were taken; true when it completed.
  bool RunToExit(uint32_t maxSteps = 100000);
  // Delivers an MM_MCINOTIFY for the play in progress with `code` (an error, say).
  void NotifyPlay(uint32_t code);
  std::vector<PlayedData> Played() const;
  void ClearPlayed();

 private:
  void Deliver(WindowQueue* window, uint32_t message, uint32_t param1, uint32_t param2);

  mutable std::mutex mutex_;
  std::vector<CommandRecord> commands_;
  ResultRule rule_;
  Delivery delivery_;
  std::map<uint32_t, std::string> errorTexts_;
  uint16_t lastId_ = 0;
  uint16_t waveId_ = 0;
  WindowQueue* waveCallback_ = nullptr;
  PlaylistInstruction* playlist_ = nullptr;
  bool playing_ = false;
  WindowQueue* playWindow_ = nullptr;
  uint16_t playUserParm_ = 0;
  PlaylistWalker walker_;
  std::vector<PlayedData> played_;
};

}  // namespace corvina
