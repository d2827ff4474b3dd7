#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include "audio/audio_thread.h"
#include "audio/buffer_pool.h"
#include "core/message_box.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "engine/engine_state.h"
#include "player/player.h"
#include "player/settings.h"
#include "res/corvina.h"
#include "res/tables.h"
#include "ui/about_box.h"
#include "ui/file_dialog.h"
#include "ui/qt_message_box.h"

namespace corvina {

using namespace res;  // control ids

namespace {
constexpr uint32_t kRadioButtons[] = {IDC_SPEED_11, IDC_SPEED_22, IDC_SPEED_44, IDC_BITS_8,
                                      IDC_BITS_16};
constexpr uint32_t kMessageStyleError = MB_OK | MB_ICONHAND;
}  // namespace

GraphicsArea::GraphicsArea(QWidget* parent) : QWidget(parent) {}

void GraphicsArea::DrawComingSoon(bool on) {
  caption_ = on ? Caption::Green : Caption::Black;
  update();
}

void GraphicsArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::WindowText));
  if (caption_ == Caption::None) return;
  painter.setPen(caption_ == Caption::Green ? QColor(0, 255, 0) : QColor(0, 0, 0));
  painter.setFont(font());
  // The text's base line is 5 pixels above the bottom edge, 5 pixels from the left.
  painter.drawText(QPoint(5, height() - 5), QStringLiteral("(coming soon)"));
}

MainWindow::MainWindow(QtMessageFrontEnd* boxes) : boxes_(boxes) {
  const DialogTemplate* dialog = FindDialogTemplate(DLG_MAIN);
  if (dialog == nullptr) return;
  built_ = BuildDialog(*dialog, this, [this](const ControlTemplate& c, QWidget* parent) {
    return MakeControl(c, parent);
  });
  for (uint32_t id : {IDC_GRAPHICS_AREA, IDC_ORDER, IDC_LAST_ORDER, IDC_CHANNELS, IDC_VOLUME,
                      IDC_SPEED_VALUE, IDC_BITS_VALUE, IDC_FILE_NAME, IDC_SONG_TITLE}) {
    if (Control(id) == nullptr) return;
  }
  for (uint32_t id : kRadioButtons) {
    if (qobject_cast<QRadioButton*>(Control(id)) == nullptr) return;
  }
  created_ = true;

  // Buttons send their command, radio buttons and the slider their control notification.
  for (const auto& [id, widget] : built_.controls) {
    const uint32_t controlId = id;
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      connect(radio, &QAbstractButton::clicked, this,
              [this, controlId] { ControlChanged(controlId); });
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      connect(button, &QAbstractButton::clicked, this, [this, controlId] { Command(controlId); });
    }
  }
  connect(static_cast<QSlider*>(Control(IDC_VOLUME)), &QSlider::valueChanged, this,
          [this] { ControlChanged(IDC_VOLUME); });

  InitDialog();
}

MainWindow::~MainWindow() {
  if (created_ && !closed_) Shutdown();
}

QWidget* MainWindow::MakeControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id != IDC_GRAPHICS_AREA) return nullptr;
  graphics_ = new GraphicsArea(parent);
  return graphics_;
}

// WM_INITDLG.
void MainWindow::InitDialog() {
  Flags.PlayerActive = 0;
  Flags.ScanMode = 0;

  Settings.Record = std::make_unique<PlayerSettings>();
  ReadSettings();
  ApplySettings();
  ComputeRowLength();

  Flags.StopPressed = 0;
  Flags.Stopping = 0;
  Engine.RingWriteIndex = 0;
  Engine.ClearPositionRing();

  SetTextColor(Control(IDC_GRAPHICS),
               Playback.GraphicsOn != 0 ? LIT_TEXT_COLOR : NORMAL_TEXT_COLOR);

  switch (Playback.SampleRate.load()) {
    case 44100:
      SetChecked(IDC_SPEED_44);
      SetText(IDC_SPEED_VALUE, QStringLiteral("44.1"));
      break;
    case 22050:
      SetChecked(IDC_SPEED_22);
      SetText(IDC_SPEED_VALUE, QStringLiteral("22.0"));
      break;
    default:
      SetChecked(IDC_SPEED_11);
      SetText(IDC_SPEED_VALUE, QStringLiteral("11.0"));
      break;
  }
  if (Playback.Output16Bit != 0) {
    SetChecked(IDC_BITS_16);
    SetText(IDC_BITS_VALUE, QStringLiteral("16"));
  } else {
    SetChecked(IDC_BITS_8);
    SetText(IDC_BITS_VALUE, QStringLiteral("8"));
  }
  auto* slider = static_cast<QSlider*>(Control(IDC_VOLUME));
  const QSignalBlocker quiet(slider);
  slider->setValue(static_cast<int>(Playback.OutputVolume.load()));

  // The window is the main dialog from here on: messages and boxes go to it.
  InstallMainDialog(this);
  Messages.MainDialogExists = true;
  if (boxes_ != nullptr) boxes_->SetOwner(this);

  StartAudioThread();
}

// WM_COMMAND.
void MainWindow::Command(uint32_t id) {
  if (Closing()) return;
  switch (id) {
    case IDC_POWER:
      PostClose();
      break;
    case IDC_GRAPHICS: {
      const uint32_t on = Playback.GraphicsOn != 0 ? 0u : 1u;
      Playback.GraphicsOn = on;
      if (on == 0) Sync.DisplaySem.Post();
      SetTextColor(Control(IDC_GRAPHICS), on != 0 ? LIT_TEXT_COLOR : NORMAL_TEXT_COLOR);
      if (Settings.Record) Settings.Record->GraphicsOn = on;
      graphics_->DrawComingSoon(on != 0);
      break;
    }
    case IDC_ABOUT:
      ShowAboutBox(this);
      break;
    case IDC_STOP:
      PressStop();
      SetRadioButtonsEnabled(true);
      break;
    case IDC_PLAY:
      // PressPlay refuses with message 57 or 58 and starts no thread then.
      if (PressPlay()) SetRadioButtonsEnabled(false);
      break;
    case IDC_LOAD:
      SelectFiles(this, [this] { return !Closing(); });
      break;
    case IDC_PAUSE:
      PressPause();
      SetTextColor(Control(IDC_PAUSE), LIT_TEXT_COLOR);
      break;
    case IDC_RESUME:
      PressResume();
      SetTextColor(Control(IDC_PAUSE), NORMAL_TEXT_COLOR);
      break;
    case IDC_SCAN:
      SetTextColor(Control(IDC_SCAN), PressScan() ? LIT_TEXT_COLOR : NORMAL_TEXT_COLOR);
      break;
    case IDC_FORWARD:
      PressForward();
      break;
    case IDC_REVERSE:
      PressReverse();
      break;
    default:
      break;
  }
}

// WM_CONTROL.
void MainWindow::ControlChanged(uint32_t id) {
  if (Closing()) return;
  switch (id) {
    case IDC_SPEED_11:
    case IDC_SPEED_22:
    case IDC_SPEED_44: {
      struct Speed {
        uint32_t id;
        uint32_t rate;
        const char* text;
      };
      for (const Speed& s : {Speed{IDC_SPEED_44, 44100, "44.1"}, Speed{IDC_SPEED_22, 22050, "22.0"},
                             Speed{IDC_SPEED_11, 11025, "11.0"}}) {
        if (IsChecked(s.id)) {
          Playback.SampleRate = s.rate;
          SetText(IDC_SPEED_VALUE, QString::fromLatin1(s.text));
          break;
        }
      }
      if (Settings.Record) Settings.Record->SampleRate = Playback.SampleRate;
      break;
    }
    case IDC_BITS_8:
    case IDC_BITS_16: {
      const uint32_t sixteen = IsChecked(IDC_BITS_16) ? 1u : 0u;
      Playback.Output16Bit = sixteen;
      SetText(IDC_BITS_VALUE, sixteen != 0 ? QStringLiteral("16") : QStringLiteral("8"));
      if (Settings.Record) Settings.Record->Output16Bit = sixteen;
      break;
    }
    case IDC_VOLUME: {
      const auto value = static_cast<uint32_t>(static_cast<QSlider*>(Control(IDC_VOLUME))->value());
      const uint32_t volume = value & 0xFFFF;
      if (Settings.Record) Settings.Record->OutputVolume = volume;
      // Stores OutputVolume and reaches the device only while a song is active.
      SetOutputVolume(volume);
      break;
    }
    default:
      break;
  }
}

// WM_TIMER.
void MainWindow::TimerTick(uint32_t id) {
  if (Closing()) return;
  if (id == SCAN_TIMER_ID) ScanTimerTick();
}

void MainWindow::UserMessage(uint32_t message, uint32_t param1, uint32_t param2) {
  if (Closing()) return;
  switch (message) {
    case UM_SONGINFO:
      UpdateTitleBar();
      SetText(IDC_FILE_NAME, QFile::decodeName(QByteArray::fromStdString(CurrentFileNameText())));
      SetText(IDC_SONG_TITLE, QString::fromLatin1(SongTitleText()));
      break;
    case UM_POSITION:
      SetText(IDC_ORDER, QString::number(static_cast<int32_t>(param1)));
      SetText(IDC_LAST_ORDER, QString::number(static_cast<int32_t>(param2)));
      break;
    case UM_CHANNELS: {
      QString text(16, QLatin1Char('.'));
      for (int j = 0; j < 16; ++j) {
        if ((param1 >> j) & 1u) text[j] = QLatin1Char('|');
      }
      SetText(IDC_CHANNELS, text);
      break;
    }
    case UM_INITFAILED:
      ShowMessage(IDM_INIT_FAILED, {}, kMessageStyleError, true);
      PostClose();
      break;
    default:
      break;
  }
}

void MainWindow::UpdateTitleBar() {
  const std::string title = SongTitleText();
  if (!title.empty()) {
    setWindowTitle(QString::fromLatin1(title));
  } else {
    // String 22 is read here, not AppTitle: no other thread sees AppTitle change.
    setWindowTitle(QString::fromStdString(LoadString(IDS_APP_NAME).value_or(std::string())));
  }
}

void MainWindow::Post(uint32_t message, uint32_t param1, uint32_t param2) {
  QMetaObject::invokeMethod(
      this, [this, message, param1, param2] { UserMessage(message, param1, param2); },
      Qt::QueuedConnection);
}

void MainWindow::Send(uint32_t message, uint32_t param1, uint32_t param2) {
  if (QThread::currentThread() == thread()) {
    UserMessage(message, param1, param2);
    return;
  }
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(sendMutex_);
    if (closing_) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, message, param1, param2, done] {
        UserMessage(message, param1, param2);
        {
          std::lock_guard lock(sendMutex_);
          *done = true;
        }
        sendDone_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(sendMutex_);
  sendDone_.wait(lock, [&] { return *done || closing_; });
}

void MainWindow::StartTimer(uint32_t id, uint32_t milliseconds) {
  QMetaObject::invokeMethod(
      this,
      [this, id, milliseconds] {
        if (Closing()) return;
        QTimer*& timer = timers_[id];
        if (timer == nullptr) {
          timer = new QTimer(this);
          connect(timer, &QTimer::timeout, this, [this, id] { TimerTick(id); });
        }
        timer->start(static_cast<int>(milliseconds));
      },
      Qt::QueuedConnection);
}

void MainWindow::StopTimer(uint32_t id) {
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
      },
      Qt::QueuedConnection);
}

bool MainWindow::Closing() const {
  std::lock_guard lock(sendMutex_);
  return closing_;
}

void MainWindow::PostClose() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

// WM_CLOSE.
void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!created_ || closed_) return;
  Shutdown();
  if (onClosed_) onClosed_();
}

void MainWindow::Shutdown() {
  {
    std::lock_guard lock(sendMutex_);
    if (closing_) return;
    closing_ = true;
  }
  // Nothing may wait on the window any more: the display thread's sends return, message boxes
  // open or asked for are answered Cancel, and dialogs still open end.
  sendDone_.notify_all();
  if (boxes_ != nullptr) boxes_->CancelAll();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && dialog->isVisible()) {
      dialog->reject();
    }
  }
  for (auto& [id, timer] : timers_) timer->stop();

  // The player, audio and display threads stop touching shared data before it is freed.
  ShutdownPlayer();
  WriteSettings();
  StopAudioThread();
  Settings.Record.reset();
  FreePlayList();
  Engine.ClearPositionRing();

  InstallMainDialog(nullptr);
  Messages.MainDialogExists = false;
  if (boxes_ != nullptr) boxes_->SetOwner(nullptr);
  closed_ = true;
}

void MainWindow::SetRadioButtonsEnabled(bool enabled) {
  for (uint32_t id : kRadioButtons) Control(id)->setEnabled(enabled);
}

void MainWindow::SetChecked(uint32_t id) {
  static_cast<QRadioButton*>(Control(id))->setChecked(true);
}

bool MainWindow::IsChecked(uint32_t id) const {
  return static_cast<QRadioButton*>(Control(id))->isChecked();
}

void MainWindow::SetText(uint32_t id, const QString& text) {
  static_cast<QLabel*>(Control(id))->setText(text);
}

}  // namespace corvina
