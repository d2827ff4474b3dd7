// Message boxes: every message the program shows comes from the message table through
// ShowMessage, which a front end (window, console, test script) puts in front of the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvina {

// Styles (buttons and icon) and answer codes, with the values callers test.
inline constexpr uint32_t MB_OK = 0x0000;
inline constexpr uint32_t MB_RETRYCANCEL = 0x0002;
inline constexpr uint32_t MB_CANCEL = 0x0006;
inline constexpr uint32_t MB_ICONHAND = 0x0040;
inline constexpr uint32_t MB_ERROR = MB_ICONHAND;
inline constexpr uint32_t MB_MOVEABLE = 0x4000;
inline constexpr uint32_t MB_BUTTON_MASK = 0x000F;

inline constexpr uint32_t MBID_OK = 1;
inline constexpr uint32_t MBID_CANCEL = 2;
inline constexpr uint32_t MBID_RETRY = 4;

// Window id of the boxes ShowMessage opens.
inline constexpr uint32_t MESSAGE_BOX_ID = 50;
// Size of the text buffer a message is loaded into, terminator included.
inline constexpr size_t MESSAGE_BUFFER_SIZE = 100;

struct MessageBoxRequest {
  std::string text;  // what a box shows: the message and, when it fits, the appended text
  // The same in two parts, for front ends that lay them out themselves: the message alone and
  // the text the caller appended (a file name), whether or not it fit `text`.
  std::string message;
  std::string appended;
  std::string title;
  uint32_t style = MB_OK;
  uint32_t windowId = MESSAGE_BOX_ID;
  bool hasOwner = false;  // false before the main dialog exists
};

// Shows boxes to the user. Implementations must accept calls from any thread and block
// the caller until the box has been answered.
class MessageFrontEnd {
 public:
  virtual ~MessageFrontEnd() = default;
  // Returns MBID_OK, MBID_CANCEL or MBID_RETRY.
  virtual uint32_t ShowMessageBox(const MessageBoxRequest& request) = 0;
  // The error alarm (a beep).
  virtual void Alarm() = 0;
};

// For the command-line tools: prints "Corvina: <text>" on standard error, with a space between
// the message and its appended text, and answers Cancel (OK for an OK-only box), so no Retry
// loop can wait for an answer.
class ConsoleMessageFrontEnd final : public MessageFrontEnd {
 public:
  uint32_t ShowMessageBox(const MessageBoxRequest& request) override;
  void Alarm() override {}
};

// Shows nothing and answers every box Cancel (OK for an OK-only box): for work in the
// background, such as measuring a song the user has not started, which must not put a box
// in front of the user.
class SilentMessageFrontEnd final : public MessageFrontEnd {
 public:
  uint32_t ShowMessageBox(const MessageBoxRequest& request) override;
  void Alarm() override {}
};

// Installs the front end every later box goes to; nullptr restores the console one.
// The front end must outlive its installation.
void InstallMessageFrontEnd(MessageFrontEnd* frontEnd);
MessageFrontEnd& CurrentMessageFrontEnd();

// State of the message boxes.
struct MessageBoxState {
  std::string AppTitle;                       // title of every box: the application's name
  std::atomic<bool> MainDialogExists{false};  // boxes are owned by the main dialog once it exists
  void Reset();
};
extern MessageBoxState Messages;

// Loads the application's name (IDS_APP_NAME) into AppTitle. False when the string is missing.
bool LoadAppTitle();

// Shows message `messageId` of the message table, with `appended` directly after its text
// when both fit the 100-byte buffer, after the error alarm when `alarm` is set.
// Returns the button pressed.
uint32_t ShowMessage(uint32_t messageId, std::string_view appended, uint32_t style, bool alarm);
// The same, shown through `frontEnd` instead of the installed one.
uint32_t ShowMessageOn(MessageFrontEnd& frontEnd, uint32_t messageId, std::string_view appended,
                       uint32_t style, bool alarm);

// The text ShowMessage would show (message plus appended text by the 100-byte rule).
std::string ComposeMessageText(uint32_t messageId, std::string_view appended);

}  // namespace corvina
