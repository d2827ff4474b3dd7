/*
 * Builds message-box requests from the message table and hands them to the installed front end, or
 * to a static console one when none is installed. The message is cut to 99 characters, as in a
 * 100-byte buffer. The appended text joins it only when the total still fits, though the request
 * also carries both parts separately. The title and owner flag come from the shared Messages
 * state, which LoadAppTitle fills.
 */
#include "core/message_box.h"

#include <cstdio>

#include "res/corvina.h"
#include "res/tables.h"

namespace corvina {

MessageBoxState Messages;

namespace {
ConsoleMessageFrontEnd gConsoleFrontEnd;
std::atomic<MessageFrontEnd*> gFrontEnd{nullptr};
}  // namespace

uint32_t ConsoleMessageFrontEnd::ShowMessageBox(const MessageBoxRequest& request) {
  // A line has no 100-byte limit: the appended text is always shown, after a space.
  const std::string line =
      request.appended.empty() ? request.text : request.message + " " + request.appended;
  std::fprintf(stderr, "Corvina: %s\n", line.c_str());
  // Only the button bits decide. MB_OK | MB_ICONHAND is 0x40 & 0xF = 0, so it answers OK.
  // MB_RETRYCANCEL gives 2, so it answers Cancel.
  return (request.style & MB_BUTTON_MASK) == MB_OK ? MBID_OK : MBID_CANCEL;
}

uint32_t SilentMessageFrontEnd::ShowMessageBox(const MessageBoxRequest& request) {
  return (request.style & MB_BUTTON_MASK) == MB_OK ? MBID_OK : MBID_CANCEL;
}

void InstallMessageFrontEnd(MessageFrontEnd* frontEnd) {
  gFrontEnd.store(frontEnd);
}

MessageFrontEnd& CurrentMessageFrontEnd() {
  MessageFrontEnd* fe = gFrontEnd.load();
  return fe != nullptr ? *fe : gConsoleFrontEnd;
}

void MessageBoxState::Reset() {
  AppTitle.clear();
  MainDialogExists = false;
}

bool LoadAppTitle() {
  auto name = res::LoadString(res::IDS_APP_NAME);
  if (!name) return false;
  Messages.AppTitle = *name;
  return true;
}

namespace {

// The message as loaded into its 100-byte buffer: at most 99 characters survive.
std::string LoadMessageText(uint32_t messageId) {
  std::string text = res::LoadMessage(messageId).value_or(std::string());
  if (text.size() > MESSAGE_BUFFER_SIZE - 1) text.resize(MESSAGE_BUFFER_SIZE - 1);
  return text;
}

std::string AppendIfItFits(std::string text, std::string_view appended) {
  // All or nothing: a 90-character message with a 9-character name gives 99 < 100 and is joined. A
  // 10-character name gives 100 and is dropped whole, not cut.
  if (!appended.empty() && appended.size() + text.size() < MESSAGE_BUFFER_SIZE) {
    text.append(appended);
  }
  return text;
}

}  // namespace

std::string ComposeMessageText(uint32_t messageId, std::string_view appended) {
  return AppendIfItFits(LoadMessageText(messageId), appended);
}

uint32_t ShowMessage(uint32_t messageId, std::string_view appended, uint32_t style, bool alarm) {
  return ShowMessageOn(CurrentMessageFrontEnd(), messageId, appended, style, alarm);
}

uint32_t ShowMessageOn(MessageFrontEnd& frontEnd, uint32_t messageId, std::string_view appended,
                       uint32_t style, bool alarm) {
  MessageBoxRequest request;
  request.message = LoadMessageText(messageId);
  request.appended = appended;
  request.text = AppendIfItFits(request.message, appended);
  // The alarm sounds before the box, since ShowMessageBox blocks until the box is answered.
  if (alarm) frontEnd.Alarm();
  request.title = Messages.AppTitle;
  request.style = style;
  request.windowId = MESSAGE_BOX_ID;
  request.hasOwner = Messages.MainDialogExists.load();
  return frontEnd.ShowMessageBox(request);
}

}  // namespace corvina
