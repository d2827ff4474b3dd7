/*
 * Shows the core's message-box requests as Qt message boxes and returns the pressed button to the
 * caller as an answer code. ShowMessageBox records a shared PendingBox under the mutex, then Open
 * builds the box on the GUI thread, either directly or through a queued call while the calling
 * thread sleeps on the condition variable. Answer keeps only the first answer, drops the entry
 * from pending_ and wakes waiters. CancelAll marks every pending entry answered with its default
 * Cancel, makes later requests return Cancel at once, and closes boxes still shown when called on
 * the GUI thread.
 */
#include "ui/qt_message_box.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <algorithm>

namespace corvina {

namespace {
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_ICON_MASK = 0x00F0;
constexpr uint32_t MB_ICONQUESTION = 0x0010;
constexpr uint32_t MB_ICONEXCLAMATION = 0x0020;
constexpr uint32_t MB_ICONASTERISK = 0x0030;

// Only the icon bits of the style count; any other value gives a box without an icon.
QMessageBox::Icon IconFor(uint32_t style) {
  switch (style & MB_ICON_MASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}
}  // namespace

int MessageBoxButtons(uint32_t style) {
  switch (style & MB_BUTTON_MASK) {
    case MB_OKCANCEL:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_RETRYCANCEL:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case MB_CANCEL:
      return QMessageBox::Cancel;
    default:
      return QMessageBox::Ok;
  }
}

uint32_t AnswerForButton(int standardButton) {
  switch (standardButton) {
    case QMessageBox::Ok:
      return MBID_OK;
    case QMessageBox::Retry:
      return MBID_RETRY;
    default:
      return MBID_CANCEL;  // Cancel, or a box closed without a button
  }
}

// Shared by the waiting caller, pending_ and the box's finished handler, so it outlives whichever
// ends first.
struct QtMessageFrontEnd::PendingBox {
  bool answered = false;  // guarded by the front end's mutex
  uint32_t answer = MBID_CANCEL;
  QPointer<QMessageBox> box;  // GUI thread only
};

QtMessageFrontEnd::QtMessageFrontEnd() = default;

QtMessageFrontEnd::~QtMessageFrontEnd() {
  CancelAll();
}

bool QtMessageFrontEnd::OnGuiThread() const {
  return QThread::currentThread() == thread();
}

void QtMessageFrontEnd::SetOwner(QWidget* owner) {
  owner_ = owner;
}

bool QtMessageFrontEnd::Cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

uint32_t QtMessageFrontEnd::ShowMessageBox(const MessageBoxRequest& request) {
  auto pending = std::make_shared<PendingBox>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the push, so no request can enter pending_ after CancelAll
    // has swapped it out.
    if (cancelled_) return MBID_CANCEL;
    pending_.push_back(pending);
  }
  if (OnGuiThread()) {
    // The GUI thread cannot wait for itself: it runs the box in a local event loop.
    Open(pending, request);
    QEventLoop loop;
    if (pending->box) {
      QObject::connect(pending->box, &QMessageBox::finished, &loop, &QEventLoop::quit);
      QObject::connect(pending->box, &QObject::destroyed, &loop, &QEventLoop::quit);
      std::unique_lock lock(mutex_);
      // If the box was answered already, finished has fired and nothing would quit the loop, so
      // exec would never return.
      if (!pending->answered) {
        lock.unlock();
        loop.exec();
      }
    }
    // The loop also ends when the application quits: an unanswered box counts as Cancel.
    Answer(pending, MBID_CANCEL);
    if (pending->box) pending->box->deleteLater();
  } else {
    // Open must run on the GUI thread; the lambda holds its own copies of pending and request
    // while this thread waits.
    QMetaObject::invokeMethod(
        this, [this, pending, request] { Open(pending, request); }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return pending->answered; });
  }
  std::lock_guard lock(mutex_);
  return pending->answer;
}

void QtMessageFrontEnd::Open(const std::shared_ptr<PendingBox>& pending,
                             const MessageBoxRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (pending->answered) return;  // cancelled before it could be shown
  }
  // A request whose owner was never set or has been destroyed gets no parent, because the QPointer
  // then yields nullptr.
  QWidget* parent = request.hasOwner ? owner_.data() : nullptr;
  const auto buttons = static_cast<QMessageBox::StandardButtons>(MessageBoxButtons(request.style));
  auto* box = new QMessageBox(IconFor(request.style), QString::fromStdString(request.title),
                              QString::fromLocal8Bit(request.text.c_str()), buttons, parent);
  box->setObjectName(QStringLiteral("messageBox%1").arg(request.windowId));
  // The first button is the default one.
  for (auto b : {QMessageBox::Ok, QMessageBox::Retry, QMessageBox::Cancel}) {
    if (buttons.testFlag(b)) {
      box->setDefaultButton(b);
      break;
    }
  }
  // Owned boxes block their owner, as a modal box of the main dialog; the others block nothing.
  box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::NonModal);
  pending->box = box;
  QObject::connect(box, &QMessageBox::finished, this, [this, pending, box] {
    // A box closed without a button has no clicked button, so the answer falls through to Cancel.
    Answer(pending, AnswerForButton(box->standardButton(box->clickedButton())));
    box->deleteLater();
  });
  box->show();
}

void QtMessageFrontEnd::Answer(const std::shared_ptr<PendingBox>& pending, uint32_t answer) {
  {
    std::lock_guard lock(mutex_);
    if (!pending->answered) {
      pending->answered = true;
      pending->answer = answer;
    }
    // Erasing also when already answered lets a second Answer for the same box, from finished and
    // from the local loop's end, leave pending_ unchanged.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  }
  answered_.notify_all();
}

void QtMessageFrontEnd::CancelAll() {
  std::vector<std::shared_ptr<PendingBox>> open;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (auto& p : pending_) p->answered = true;  // answer stays Cancel
    // Swapped out so the boxes are closed outside the lock; done emits finished, whose handler
    // calls Answer and takes the mutex again.
    open.swap(pending_);
  }
  answered_.notify_all();
  if (OnGuiThread()) {
    for (auto& p : open) {
      if (p->box) p->box->done(QMessageBox::Cancel);
    }
  }
}

// The beep must run on the GUI thread, so other threads queue it to this object's thread.
void QtMessageFrontEnd::Alarm() {
  if (OnGuiThread()) {
    QApplication::beep();
  } else {
    QMetaObject::invokeMethod(
        this, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }
}

}  // namespace corvina
