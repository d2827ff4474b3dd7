// The window's message boxes: ShowMessage's front end on Qt. Boxes are shown on the GUI thread
// and the calling thread waits for the answer; once the window closes, every box still open or
// asked for is answered Cancel at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/message_box.h"

class QMessageBox;

namespace corvina {

class QtMessageFrontEnd final : public QObject, public MessageFrontEnd {
 public:
  // Lives on the GUI thread; boxes are shown there.
  QtMessageFrontEnd();
  ~QtMessageFrontEnd() override;

  // From any thread: shows the box on the GUI thread and returns the button pressed.
  uint32_t ShowMessageBox(const MessageBoxRequest& request) override;
  // The error alarm: a beep, sounded on the GUI thread.
  void Alarm() override;

  // The window that owns boxes whose request has an owner (the main dialog), or nullptr.
  void SetOwner(QWidget* owner);
  // Closing: answers every open and pending box Cancel and every later one at once.
  void CancelAll();
  bool Cancelled() const;

 private:
  struct PendingBox;
  void Open(const std::shared_ptr<PendingBox>& pending, const MessageBoxRequest& request);
  void Answer(const std::shared_ptr<PendingBox>& pending, uint32_t answer);
  bool OnGuiThread() const;

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool cancelled_ = false;
  std::vector<std::shared_ptr<PendingBox>> pending_;
  QPointer<QWidget> owner_;
};

// Buttons and answer codes: the Qt buttons of a box style, and the answer of a clicked button.
int MessageBoxButtons(uint32_t style);
uint32_t AnswerForButton(int standardButton);

}  // namespace corvina
