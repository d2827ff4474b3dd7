/*
 * Builds the main window from dialog template DLG_MAIN and connects its buttons to Command, and
 * its radio buttons and volume slider to ControlChanged. It then hands the window to the player
 * session as its main dialog. Other threads reach the window through Post, Send, StartTimer and
 * StopTimer; when called from another thread these run on the window's thread and end in
 * UserMessage or TimerTick. Keys (through an application-wide event filter), dropped files and
 * outside callers such as MPRIS go through PlayPause, OpenFiles and the like, which end in
 * Command. Shutdown sets closing_ once under sendMutex_; every handler then returns early and
 * waiting senders are released before the session stops. GraphicsArea draws a timer-driven
 * oscilloscope from Scope.Latest(), and MiddleElidedLabel shows the file name.
 */
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "audio/scope_snapshot.h"
#include "core/message_box.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "player/player.h"
#include "player/session.h"
#include "player/settings.h"
#include "res/corvina.h"
#include "res/tables.h"
#include "ui/about_box.h"
#include "ui/file_dialog.h"
#include "ui/qt_message_box.h"

namespace corvina {

using namespace res;  // control ids

namespace {
// The speed and bit radio buttons: the constructor checks that each is a QRadioButton, and
// SetRadioButtonsEnabled greys them out while the player runs. The mode buttons are left out, so
// they stay usable during playback.
constexpr uint32_t kRadioButtons[] = {IDC_SPEED_11, IDC_SPEED_22, IDC_SPEED_44, IDC_BITS_8,
                                      IDC_BITS_16};
// The style of the error box shown when the player reports that its start failed.
constexpr uint32_t kMessageStyleError = MB_OK | MB_ICONHAND;
// Slider steps per press of the + or - key.
constexpr int kVolumeKeyStep = 5;
// How often OpenFiles checks whether the stopped player thread has ended.
constexpr int kRestartPollMs = 20;
constexpr int kScopeFrameMs = 33;  // about 30 frames a second
// A song's mix keeps well below full scale (every channel has room beside the others): half of
// full scale fills a trace's band, louder sound is held at its edge.
constexpr int kScopeGain = 2;

// The local files among dropped URLs.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  // Only local URLs naming existing regular files are kept. Directories, remote URLs and null mime
  // data give nothing. Each path is made absolute and put in the local file-name encoding, the
  // form the play list takes.
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (info.isFile()) paths.push_back(QFile::encodeName(info.absoluteFilePath()).toStdString());
  }
  return paths;
}
}  // namespace

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {}

QString MiddleElidedLabel::ShownText() const {
  // Cuts the text to the content width with the ellipsis in the middle; a text that fits comes
  // back unchanged.
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  // Replaces QLabel's own painting and draws only the elided text, in the label's alignment;
  // text() still holds the full path.
  painter.drawText(contentsRect(), static_cast<int>(alignment()), ShownText());
}

GraphicsArea::GraphicsArea(QWidget* parent) : QWidget(parent) {
  frameTimer_ = new QTimer(this);
  frameTimer_->setInterval(kScopeFrameMs);
  // Redrawn while there is sound to show, and once more when it has gone.
  connect(frameTimer_, &QTimer::timeout, this, [this] {
    // While the last frame drawn showed sound, every tick redraws. Otherwise a redraw happens only
    // when a snapshot newer than drawnSequence_ has been published, so a silent scope costs no
    // painting.
    if (live_ || Scope.Latest().sequence != drawnSequence_) update();
  });
}

void GraphicsArea::ShowScope(bool on) {
  // caption_ stays None until the first ShowScope call; paintEvent then only fills the area.
  caption_ = on ? Caption::Scope : Caption::Black;
  if (on) {
    frameTimer_->start();
  } else {
    frameTimer_->stop();
  }
  update();
}

void GraphicsArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole area is filled with the palette's WindowText colour, not its Window colour.
  painter.fillRect(rect(), palette().color(QPalette::WindowText));
  if (caption_ == Caption::None) return;
  if (caption_ == Caption::Scope) {
    DrawScope(painter);
    return;
  }
  painter.setPen(QColor(0, 0, 0));
  painter.setFont(font());
  // The text's base line is 5 pixels above the bottom edge, 5 pixels from the left.
  painter.drawText(QPoint(5, height() - 5), QStringLiteral("(coming soon)"));
}

// The last SCOPE_LEAD_MS heard: the stretch published last, followed on by the time since it
// was published. No sound for a while (paused, stopped, between songs): flat lines.
void GraphicsArea::DrawScope(QPainter& painter) {
  const ScopeFrame& frame = Scope.Latest();
  const int w = width();
  const int h = height();
  if (w < 2 || h < 2) return;
  // The number of frames the trace spans: for a 100 ms lead at 44100 Hz, 44100 * 100 / 1000 =
  // 4410.
  const uint32_t shown = frame.rate * SCOPE_LEAD_MS / 1000;
  // Live needs three things: a snapshot has been published (sequence is not 0), the rate gives a
  // non-empty span, and the snapshot holds at least that span.
  bool live = frame.sequence != 0 && shown != 0 && frame.frames >= shown;
  uint32_t start = 0;
  if (live) {
    const int64_t age = ScopeClockNs() - frame.publishedNs;
    // The time since publishing, converted to frames. A negative age is taken as 0.
    const int64_t ageFrames = std::max<int64_t>(age, 0) * frame.rate / 1000000000;
    // A snapshot stays live until its age passes its own length plus a tenth of a second. For
    // example, at 44100 Hz with 8820 frames, it goes stale after 8820 + 4410 = 13230 frames, which
    // is 0.3 s.
    live = ageFrames <= int64_t{frame.frames} + frame.rate / 10;
    // Recorded even when this snapshot turns out stale, so the frame timer stops asking for
    // redraws of it.
    drawnSequence_ = frame.sequence;
    const int64_t end = std::min<int64_t>(frame.heardFrame + ageFrames, frame.frames);
    // The window ends where the listener is now (the heard frame plus the age) but no later than
    // the snapshot's end, and starts `shown` frames earlier, never below 0. For example,
    // heardFrame 6000 with age 1000 gives end 7000 and start 2590 when shown is 4410.
    start = static_cast<uint32_t>(std::max<int64_t>(end - shown, 0));
    // Kept from the last live snapshot, so the flat lines drawn after the sound stops keep the
    // same layout. Any count other than 2 draws one trace.
    channels_ = frame.channels == 2 ? 2 : 1;
  }
  live_ = live;
  painter.setPen(QColor(0, 255, 0));
  // One point per pixel column, refilled for each channel.
  QPolygon trace(w);
  for (uint32_t c = 0; c < channels_; ++c) {
    // Left above, right below; each trace in its own band.
    const int top = static_cast<int>(c) * h / static_cast<int>(channels_);
    const int band = h / static_cast<int>(channels_);
    const int middle = top + band / 2;
    // Keeps the trace inside its band. For example, with h = 100 in stereo, channel 1 has top 50,
    // middle 75 and reach 24.
    const int reach = std::max(band / 2 - 1, 1);
    for (int x = 0; x < w; ++x) {
      int value = 0;
      if (live) {
        // Column x maps linearly onto the span; the product is taken in 64 bits. `at` stays below
        // start + shown, which is at most frames.
        const uint32_t at = start + static_cast<uint32_t>(int64_t{x} * shown / w);
        // Samples are interleaved. min() keeps c inside the snapshot's channel count.
        value = frame.samples[size_t{at} * frame.channels + std::min(c, frame.channels - 1)];
      }
      // Screen y grows downward, so positive samples go up. For example, value 8192 with gain 2
      // and reach 24 gives 8192*2*24/32768 = 12 pixels above the middle; anything louder than half
      // scale is clamped to ±reach.
      trace.setPoint(x, x, middle - std::clamp(value * kScopeGain * reach / 32768, -reach, reach));
    }
    painter.drawPolyline(trace);
  }
}

MainWindow::MainWindow(QtMessageFrontEnd* boxes) : boxes_(boxes) {
  const DialogTemplate* dialog = FindDialogTemplate(DLG_MAIN);
  // Without the template, created_ stays false and nothing is started; Created() reports this.
  if (dialog == nullptr) return;
  built_ = BuildDialog(*dialog, this, [this](const ControlTemplate& c, QWidget* parent) {
    return MakeControl(c, parent);
  });
  for (uint32_t id :
       {IDC_GRAPHICS_AREA, IDC_ORDER, IDC_LAST_ORDER, IDC_CHANNELS, IDC_VOLUME, IDC_SPEED_VALUE,
        IDC_BITS_VALUE, IDC_FILE_NAME, IDC_SONG_TITLE, IDC_TIME, IDC_MODE_VALUE}) {
    // Any control that later code reaches without a null check must exist, or the window is left
    // uncreated and InitDialog never runs.
    if (Control(id) == nullptr) return;
  }
  for (uint32_t id : kRadioButtons) {
    // Later code static_casts these ids to QRadioButton, which relies on this check.
    if (qobject_cast<QRadioButton*>(Control(id)) == nullptr) return;
  }
  for (uint32_t id : {IDC_MODE_TRACKER, IDC_MODE_EXACT}) {
    if (qobject_cast<QRadioButton*>(Control(id)) == nullptr) return;
  }
  created_ = true;

  // A fixed-size window: minimize and close, no maximize.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Drops are handled by dragEnterEvent and dropEvent.
  setAcceptDrops(true);
  Control(IDC_MODE_TRACKER)
      ->setToolTip(QStringLiteral("Tracker mode: songs play as their trackers played them"));
  Control(IDC_MODE_EXACT)
      ->setToolTip(QStringLiteral("Exact mode: the strict playback rules, byte for byte"));
  Control(IDC_MODE_VALUE)->setToolTip(QStringLiteral("Playback mode, taken by the next song"));
  // The window's keys work whatever control has the focus.
  qApp->installEventFilter(this);

  // Buttons send their command, radio buttons and the slider their control notification.
  for (const auto& [id, widget] : built_.controls) {
    // A copy for the lambdas, since structured bindings cannot be captured before C++20.
    const uint32_t controlId = id;
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      connect(radio, &QAbstractButton::clicked, this,
              [this, controlId] { ControlChanged(controlId); });
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // Each push button sends its own id to Command; widgets of other kinds get no connection
      // here.
      connect(button, &QAbstractButton::clicked, this, [this, controlId] { Command(controlId); });
    }
  }
  // valueChanged also fires for the volume keys and SetVolume, so every volume change takes the
  // same path through ControlChanged.
  connect(static_cast<QSlider*>(Control(IDC_VOLUME)), &QSlider::valueChanged, this,
          [this] { ControlChanged(IDC_VOLUME); });

  InitDialog();
}

// The filter must not outlive the window. If the window is destroyed without a close event, the
// destructor still stops the session.
MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  if (created_ && !closed_) Shutdown();
}

QWidget* MainWindow::MakeControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id == IDC_FILE_NAME) {
    auto* label = new MiddleElidedLabel(parent);
    // The label paints its background only when the template gives it a colour.
    label->setAutoFillBackground(control.look.background != NO_COLOR);
    return label;
  }
  if (control.id != IDC_GRAPHICS_AREA) return nullptr;
  // Kept in graphics_ so that the Graphics button and InitDialog can switch the scope on and off.
  graphics_ = new GraphicsArea(parent);
  return graphics_;
}

// The window's initialisation: the player's session starts (settings, tables, the audio thread)
// with this window as the main dialog, and the controls show the settings.
void MainWindow::InitDialog() {
  StartPlayerSession(this);
  if (boxes_ != nullptr) boxes_->SetOwner(this);

  SetTextColor(Control(IDC_GRAPHICS),
               Playback.GraphicsOn != 0 ? LIT_TEXT_COLOR : NORMAL_TEXT_COLOR);
  if (Playback.GraphicsOn != 0) graphics_->ShowScope(true);

  // Any stored rate other than 44100 or 22050 shows and checks as 11 kHz.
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
  SetChecked(Playback.Mode == PlaybackMode::Exact ? IDC_MODE_EXACT : IDC_MODE_TRACKER);
  ShowPlaybackMode();
  auto* slider = static_cast<QSlider*>(Control(IDC_VOLUME));
  // Blocks valueChanged, so that showing the stored volume does not run ControlChanged, which
  // would write the settings record, send the volume and call StateChanged.
  const QSignalBlocker quiet(slider);
  slider->setValue(static_cast<int>(Playback.OutputVolume.load()));
}

void MainWindow::ShowPlaybackMode() {
  SetText(IDC_MODE_VALUE, Playback.Mode == PlaybackMode::Exact ? QStringLiteral("Exact")
                                                               : QStringLiteral("Tracker"));
}

// The time heard so far, while a song plays.
void MainWindow::ShowElapsedTime() {
  // Called with each channel update; nothing is shown between songs or while the player is
  // inactive.
  if (Flags.PlayerActive == 0 || CurrentFileNameText().empty()) return;
  ShowPlayTime();
}

// The time heard and, once predicted, the song's total; observers learn when the total comes.
void MainWindow::ShowPlayTime() {
  SetText(IDC_TIME, QString::fromStdString(PlayTimeText()));
  const bool total = SongTotalMicroseconds().has_value();
  // Observers are told only when the total appears or disappears, not on every time update; this
  // is how MPRIS learns the song's length.
  if (total != totalShown_) {
    totalShown_ = total;
    StateChanged();
  }
}

// A button was pressed.
void MainWindow::Command(uint32_t id) {
  // Once the close has begun, no handler touches the player any more.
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
      // With no settings record, only Playback changes and nothing is saved.
      if (Settings.Record) Settings.Record->GraphicsOn = on;
      graphics_->ShowScope(on != 0);
      break;
    }
    case IDC_ABOUT:
      ShowAboutBox(this);
      break;
    case IDC_STOP:
      // Cancels a restart pending from OpenFiles. OpenFiles sends this Stop before starting its
      // timer, so its own stop does not cancel it.
      if (playWhenStopped_ != nullptr) playWhenStopped_->stop();
      PressStop();
      // Speed and bits can be changed again only once the player has stopped.
      SetRadioButtonsEnabled(true);
      StateChanged();
      break;
    case IDC_PLAY:
      // PressPlay refuses (already playing, nothing to play) and starts no thread then.
      if (PressPlay()) SetRadioButtonsEnabled(false);
      break;
    case IDC_LOAD:
      // The callback lets the dialog notice that the window closed while it was open; the result
      // is not needed here.
      SelectFiles(this, [this] { return !Closing(); });
      break;
    case IDC_PAUSE:
      PressPause();
      SetTextColor(Control(IDC_PAUSE), LIT_TEXT_COLOR);
      StateChanged();
      break;
    case IDC_RESUME:
      PressResume();
      SetTextColor(Control(IDC_PAUSE), NORMAL_TEXT_COLOR);
      StateChanged();
      break;
    case IDC_SCAN:
      // PressScan returns the new scan state, and the button is lit while scanning.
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

// A radio button or the slider changed.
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
        // The first checked button in this list wins. With none checked, SampleRate keeps its
        // value and that value is still written to the record.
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
      // Only the low 16 bits of the slider value are kept.
      const uint32_t volume = value & 0xFFFF;
      if (Settings.Record) Settings.Record->OutputVolume = volume;
      // Stores OutputVolume and reaches the device only while a song is active.
      SetOutputVolume(volume);
      StateChanged();
      break;
    }
    case IDC_MODE_TRACKER:
    case IDC_MODE_EXACT:
      SetPlaybackMode(IsChecked(IDC_MODE_EXACT) ? PlaybackMode::Exact : PlaybackMode::Tracker);
      ShowPlaybackMode();
      break;
    default:
      break;
  }
}

// A timer ticked.
void MainWindow::TimerTick(uint32_t id) {
  if (Closing()) return;
  // Only the scan timer has an action; other ids are ignored.
  if (id == SCAN_TIMER_ID) ScanTimerTick();
}

void MainWindow::UserMessage(uint32_t message, uint32_t param1, uint32_t param2) {
  if (Closing()) return;
  switch (message) {
    case UM_SONGINFO: {
      UpdateTitleBar();
      const std::string file = CurrentFileNameText();
      SetText(IDC_FILE_NAME, QFile::decodeName(QByteArray::fromStdString(file)));
      SetText(IDC_SONG_TITLE, QString::fromStdString(SongTitleText()));
      // Between songs the time is cleared and totalShown_ is reset without notifying; StateChanged
      // below covers that.
      if (file.empty()) {
        SetText(IDC_TIME, QString());
        totalShown_ = false;
      } else {
        ShowPlayTime();
      }
      StateChanged();
      break;
    }
    case UM_POSITION:
      // The parameters are read as signed values, so 0xFFFFFFFF shows as -1.
      SetText(IDC_ORDER, QString::number(static_cast<int32_t>(param1)));
      SetText(IDC_LAST_ORDER, QString::number(static_cast<int32_t>(param2)));
      break;
    case UM_CHANNELS: {
      QString text(16, QLatin1Char('.'));
      for (int j = 0; j < 16; ++j) {
        // Bit j of param1 marks channel j. For example, 0x5 gives "|.|" followed by 13 dots; bits
        // above 15 are ignored.
        if ((param1 >> j) & 1u) text[j] = QLatin1Char('|');
      }
      SetText(IDC_CHANNELS, text);
      ShowElapsedTime();
      break;
    }
    case UM_INITFAILED:
      ShowMessage(IDM_INIT_FAILED, {}, kMessageStyleError, true);
      // The close is queued, so it happens after this message box has been answered.
      PostClose();
      break;
    default:
      break;
  }
}

void MainWindow::UpdateTitleBar() {
  const std::string title = SongTitleText();
  if (!title.empty()) {
    setWindowTitle(QString::fromStdString(title));
  } else {
    // String 22 is read here, not AppTitle: no other thread sees AppTitle change.
    setWindowTitle(QString::fromStdString(LoadString(IDS_APP_NAME).value_or(std::string())));
  }
}

void MainWindow::Post(uint32_t message, uint32_t param1, uint32_t param2) {
  // Returns at once; UserMessage runs later on the window's thread, where Closing() drops the
  // message if the close has begun.
  QMetaObject::invokeMethod(
      this, [this, message, param1, param2] { UserMessage(message, param1, param2); },
      Qt::QueuedConnection);
}

void MainWindow::Send(uint32_t message, uint32_t param1, uint32_t param2) {
  // On the window's own thread the message is handled directly, because queueing it and then
  // waiting would block the only thread able to run it.
  if (QThread::currentThread() == thread()) {
    UserMessage(message, param1, param2);
    return;
  }
  // Shared, so the queued lambda can still write the flag after the close has released this Send
  // and it has returned.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(sendMutex_);
    // No new send is queued once the close has begun.
    if (closing_) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, message, param1, param2, done] {
        UserMessage(message, param1, param2);
        {
          // The flag is set under the mutex, so the waiter cannot miss the notify between its
          // check and its wait.
          std::lock_guard lock(sendMutex_);
          *done = true;
        }
        sendDone_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(sendMutex_);
  // Returns when the message has been handled, or when Shutdown's notify_all reports that the
  // close has begun.
  sendDone_.wait(lock, [&] { return *done || closing_; });
}

void MainWindow::StartTimer(uint32_t id, uint32_t milliseconds) {
  QMetaObject::invokeMethod(
      this,
      [this, id, milliseconds] {
        if (Closing()) return;
        // Timers are made on demand on the window's thread, one per id and owned by the window.
        // Starting one that is already running restarts it with the new interval.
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
        // Stopping an id that was never started does nothing.
        if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
      },
      Qt::QueuedConnection);
}

bool MainWindow::Closing() const {
  // Read under the mutex because other threads read closing_ in Send.
  std::lock_guard lock(sendMutex_);
  return closing_;
}

void MainWindow::PostClose() {
  // Queued, so the close runs after the current handler has finished, for example after a button
  // click or a message box.
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

// The window closes.
void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The close is always accepted, but Shutdown and onClosed_ run only once, and only for a window
  // that was created.
  if (!created_ || closed_) return;
  Shutdown();
  if (onClosed_) onClosed_();
}

void MainWindow::Shutdown() {
  {
    std::lock_guard lock(sendMutex_);
    // Only the first call proceeds. closing_ is set before anything is torn down, so handlers and
    // Send stop first.
    if (closing_) return;
    closing_ = true;
  }
  // Nothing may wait on the window any more: the display thread's sends return, message boxes
  // open or asked for are answered Cancel, and dialogs still open end.
  sendDone_.notify_all();
  if (boxes_ != nullptr) boxes_->CancelAll();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && dialog->isVisible()) {
      // Ends modal loops such as the file dialog's, so that their callers return.
      dialog->reject();
    }
  }
  // Closing() already makes TimerTick return; stopping the timers ends the ticks themselves.
  for (auto& [id, timer] : timers_) timer->stop();

  // Waiters have been released by this point, so a thread blocked in Send can return while the
  // session stops.
  StopPlayerSession();
  if (boxes_ != nullptr) boxes_->SetOwner(nullptr);
  // Set last: Closed() is true only after the whole close has run, and the destructor then skips
  // Shutdown.
  closed_ = true;
}

void MainWindow::StateChanged() {
  if (onStateChanged_) onStateChanged_();
}

bool MainWindow::PlayQuietly() {
  // Refuses, changing nothing, while the player thread runs or when the play list is empty.
  if (PlayerThreadRunning() || PlayLists.PlayListCount == 0) return false;
  if (!PressPlay(false)) return false;
  SetRadioButtonsEnabled(false);
  StateChanged();
  return true;
}

void MainWindow::PlayPause() {
  if (Closing()) return;
  if (!PlayerThreadRunning()) {
    PlayQuietly();
  } else {
    // Goes through Command, so the Pause button's colour and the observers are updated as for a
    // click.
    Command(PlaybackPaused() ? IDC_RESUME : IDC_PAUSE);
  }
}

void MainWindow::PlayOrResume() {
  if (Closing()) return;
  if (!PlayerThreadRunning()) {
    PlayQuietly();
  } else if (PlaybackPaused()) {
    Command(IDC_RESUME);
  }
}

void MainWindow::Pause() {
  // Command itself returns once the close has begun.
  if (PlayerThreadRunning() && !PlaybackPaused()) Command(IDC_PAUSE);
}

void MainWindow::Stop() {
  if (PlayerThreadRunning()) Command(IDC_STOP);
}

void MainWindow::Next() {
  Command(IDC_FORWARD);
}

void MainWindow::Previous() {
  Command(IDC_REVERSE);
}

void MainWindow::SetVolume(uint32_t volume) {
  if (Closing()) return;
  // Clamped to 100, and QSlider keeps the value within its own range. A changed value emits
  // valueChanged, which stores and sends the volume.
  static_cast<QSlider*>(Control(IDC_VOLUME))->setValue(static_cast<int>(std::min(volume, 100u)));
}

void MainWindow::OpenFiles(std::vector<std::string> paths) {
  if (Closing()) return;
  // The window is brought forward even for an empty list; MPRIS's Raise relies on this.
  showNormal();
  raise();
  activateWindow();
  if (paths.empty()) return;
  AcceptSelectedFiles(std::move(paths));
  if (!PlayerThreadRunning()) {
    PlayQuietly();
    return;
  }
  // The song playing ends first; the new list plays once the player thread has ended.
  Command(IDC_STOP);
  if (playWhenStopped_ == nullptr) {
    playWhenStopped_ = new QTimer(this);
    playWhenStopped_->setInterval(kRestartPollMs);
    connect(playWhenStopped_, &QTimer::timeout, this, [this] {
      // Polls every kRestartPollMs until the player thread has ended, then plays once.
      if (PlayerThreadRunning()) return;
      playWhenStopped_->stop();
      // A close begun during the wait cancels the playback.
      if (!Closing()) PlayQuietly();
    });
  }
  playWhenStopped_->start();
}

bool MainWindow::HandleKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods =
      key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool repeat = key.isAutoRepeat();
  auto* slider = static_cast<QSlider*>(Control(IDC_VOLUME));
  if (mods == Qt::ControlModifier) {
    if (key.key() == Qt::Key_O) {
      // The dialog runs once this key's event has been delivered.
      if (!repeat)
        QMetaObject::invokeMethod(
            this, [this] { Command(IDC_LOAD); }, Qt::QueuedConnection);
      // Auto-repeats are consumed too, so they never reach the focused control.
      return true;
    }
    if (key.key() == Qt::Key_Q) {
      // Closes through the queued close, the same way as the Power button.
      if (!repeat) Command(IDC_POWER);
      return true;
    }
    return false;
  }
  if (mods != Qt::NoModifier) return false;
  switch (key.key()) {
    case Qt::Key_Space:
      if (!repeat) PlayPause();
      return true;
    case Qt::Key_Right:
      if (!repeat) Next();
      return true;
    case Qt::Key_Left:
      if (!repeat) Previous();
      return true;
    case Qt::Key_S:
      if (!repeat) Command(IDC_SCAN);
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // + without Shift
      // Volume keys do repeat; each press moves the slider by kVolumeKeyStep and passes through
      // ControlChanged.
      slider->setValue(slider->value() + kVolumeKeyStep);
      return true;
    case Qt::Key_Minus:
      slider->setValue(slider->value() - kVolumeKeyStep);
      return true;
    default:
      return false;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys in dialogs and message boxes pass on, because those are windows of their own.
  if (widget == nullptr || widget->window() != this || Closing()) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  if (type == QEvent::KeyRelease) {
    // A button's Space click comes with the release: the press was the window's.
    return key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier;
  }
  // Returning true consumes the press, so the focused control does not act on it as well.
  return HandleKey(key);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Unaccepted, the drag shows as refused when it holds no local file.
  if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths = DroppedFiles(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  // Dropped files replace the play list and play, as any OpenFiles call does.
  OpenFiles(std::move(paths));
}

void MainWindow::SetRadioButtonsEnabled(bool enabled) {
  for (uint32_t id : kRadioButtons) Control(id)->setEnabled(enabled);
}

void MainWindow::SetChecked(uint32_t id) {
  // These helpers cast without checks; callers pass only ids whose widget type the constructor
  // checked or the template gives.
  static_cast<QRadioButton*>(Control(id))->setChecked(true);
}

bool MainWindow::IsChecked(uint32_t id) const {
  return static_cast<QRadioButton*>(Control(id))->isChecked();
}

void MainWindow::SetText(uint32_t id, const QString& text) {
  static_cast<QLabel*>(Control(id))->setText(text);
}

}  // namespace corvina
