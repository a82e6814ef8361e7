/*
 * Runs a windowed operation's window on Qt. Execute makes the application, the HelperWindow and
 * the automation channel, has the operation add its controls in OnCreate, centres the window and
 * runs the event loop. The window passes painting, one-second ticks, clicks and close requests to
 * the operation's On... methods. The operation ends through Finish and a queued Close, which leads
 * to CloseByOperation. After each change, Published writes the state built by DescribeState, and
 * the screen's DPI sets the scales the layout multiplies by.
 */
#include "WindowOperations.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cmath>

#include "HelperAutomation.h"
#include "HelperWindow.h"
#include "win/WinError.h"

namespace nimbrel {
namespace {

// Controls carrying this property are the ones DescribeState reports, and their ids are what
// automation addresses.
constexpr const char* kControlId = "controlId";

struct Scales {
  float x = 1.0f, y = 1.0f;
  int dpiX = 96, dpiY = 96;
};

const Scales& ScreenScales() {
  // Read once, on first use, from the primary screen. With no screen, 96 DPI is kept, and a zero
  // DPI leaves the scale at 1.
  static const Scales scales = [] {
    Scales s;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      s.dpiX = static_cast<int>(screen->logicalDotsPerInchX());
      s.dpiY = static_cast<int>(screen->logicalDotsPerInchY());
    }
    s.x = s.dpiX ? s.dpiX / 96.0f : 1.0f;
    s.y = s.dpiY ? s.dpiY / 96.0f : 1.0f;
    return s;
  }();
  return scales;
}

}  // namespace

float ScaleX() { return ScreenScales().x; }
float ScaleY() { return ScreenScales().y; }

QFont CreateTahomaFont(int tenths, int flags, int* height) {
  int dpiY = ScreenScales().dpiY ? ScreenScales().dpiY : 96;
  // Worked example: 80 tenths at 96 DPI give 80*96/72 = 106, then 106/10 + 0.5 = 11.1, so pixels
  // is -11 and the font is 11 pixels high.
  int y = static_cast<int>(static_cast<long long>(tenths) * dpiY / 72);
  int pixels = -static_cast<int>(std::abs(y) / 10.0 + 0.5);
  QFont font(QStringLiteral("Tahoma"));
  // A zero size becomes 1 pixel, since the pixel size must be positive.
  font.setPixelSize(pixels ? -pixels : 1);
  font.setBold(flags & 1);
  font.setItalic(flags & 2);
  font.setUnderline(flags & 4);
  font.setStrikeOut(flags & 8);
  // The reported height is negative; the state's fontHeight shows it that way.
  if (height) *height = pixels;
  return font;
}

// The window.

HelperWindow::HelperWindow(AbstractWindowedOperation* operation) : operation_(operation) {
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
  setWindowTitle(QStringLiteral("Dusklane"));
  // paintEvent fills the whole rectangle itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void HelperWindow::CloseByOperation() {
  // Waits until the operation is finished and runs at most once, because gone_ turns later queued
  // calls into no-ops.
  if (gone_ || !operation_->IsFinished()) return;
  // closing_ makes closeEvent accept this close instead of turning it into SC_CLOSE.
  closing_ = true;
  close();
  SetTimerRunning(false);
  operation_->OnDestroy(this);
  // gone_ is set before publishing, so the last state written shows the window closed.
  gone_ = true;
  operation_->Published();
  // The loop's own code is not used; Execute returns ExitCode().
  QCoreApplication::exit(0);
}

void HelperWindow::SetTimerRunning(bool running) {
  // At most one one-second timer runs at a time.
  if (running && !timerId_) timerId_ = startTimer(1000);
  if (!running && timerId_) {
    killTimer(timerId_);
    timerId_ = 0;
  }
}

void HelperWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the button-coloured background and sets the text colour before the operation draws on
  // top.
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(palette().color(QPalette::ButtonText));
  operation_->OnPaint(this, painter);
}

void HelperWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Not the operation's own close: the window manager's close, Alt+F4.
  event->ignore();
  operation_->OnSysCommand(WM_SYSCOMMAND, this, SC_CLOSE, 0);
}

void HelperWindow::timerEvent(QTimerEvent* event) {
  // Other timers, such as those of child widgets, are ignored.
  if (event->timerId() != timerId_) return;
  operation_->NoteTick();
  operation_->OnTimer(this, 1, 0);
  operation_->Published();
}

// The operation with a window.

AbstractWindowedOperation::AbstractWindowedOperation(const char* className, int baseWidth)
    : AbstractOperation(className), baseWidth_(baseWidth) {}

AbstractWindowedOperation::~AbstractWindowedOperation() = default;

// 8 pixels at 96 DPI, and 12 at 144 DPI.
int AbstractWindowedOperation::Margin() const { return static_cast<int>(8 * ScaleX()); }

DWORD AbstractWindowedOperation::Execute(HINSTANCE) {
  // Static, because QApplication keeps argc and argv for its whole lifetime.
  static int argc = 1;
  static char name[] = "Nimbrel.exe";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  // Only CloseByOperation's exit ends the loop, not the window closing.
  application.setQuitOnLastWindowClosed(false);
  // The base width is scaled by ScaleY; at 144 DPI a base of 350 becomes 525.
  width_ = static_cast<int>(baseWidth_ * ScaleY());

  HelperWindow window(this);
  std::unique_ptr<HelperAutomation> automation = HelperAutomation::Create(this);
  int height = 0;
  // Cleared first, so a failed OnCreate reports the failing call's error, or
  // ERROR_NOT_ENOUGH_MEMORY when no call set one.
  SetLastError(ERROR_SUCCESS);
  if (OnCreate(&window, height) != 0) {
    DWORD error = GetLastError();
    return error ? error : ERROR_NOT_ENOUGH_MEMORY;
  }
  window.setFixedSize(width_, height);
  QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  window.move(desktop.width() / 2 - width_ / 2, desktop.height() / 2 - height / 2);
  // The window and automation become visible to Close and DescribeState only once layout is
  // complete.
  automation_ = automation.get();
  window_.store(&window);
  Published();

  // An operation already finished or aborted is never shown. Close queues CloseByOperation, which
  // runs once exec starts.
  if (FinishedOrAborted()) {
    Close(ExitCode());
  } else {
    window.show();
    NoteShown();
    Published();
  }
  application.exec();
  // Both are cleared before the stack window and the automation object are destroyed on return.
  window_.store(nullptr);
  automation_ = nullptr;
  return ExitCode();
}

void AbstractWindowedOperation::Close(DWORD) {
  // Queued, so the window closes from the event loop and not inside the handler that called Close.
  // Without a window it does nothing.
  if (HelperWindow* window = window_.load())
    QMetaObject::invokeMethod(window, [window] { window->CloseByOperation(); }, Qt::QueuedConnection);
}

LRESULT AbstractWindowedOperation::OnPaint(QWidget*, QPainter&) { return 0; }
LRESULT AbstractWindowedOperation::OnTimer(QWidget*, WPARAM, LPARAM) { return 0; }
LRESULT AbstractWindowedOperation::OnCommand(QWidget*, WPARAM, LPARAM) { return 0; }
LRESULT AbstractWindowedOperation::OnSysCommand(UINT, QWidget*, WPARAM, LPARAM) { return 0; }
LRESULT AbstractWindowedOperation::OnDestroy(QWidget*) { return 0; }

void AbstractWindowedOperation::Published() {
  if (automation_) automation_->Publish();
}

void AbstractWindowedOperation::DescribeState(QJsonObject& state) const {
  HelperWindow* window = window_.load();
  state[QStringLiteral("operation")] = QString::fromLatin1(ClassName());
  state[QStringLiteral("title")] = window ? window->windowTitle() : QString();
  state[QStringLiteral("shown")] = shown_;
  state[QStringLiteral("visible")] = window && !window->IsGone() && window->isVisible();
  state[QStringLiteral("closed")] = !window || window->IsGone();
  // Reads 0 until the operation is finished.
  state[QStringLiteral("exitCode")] = static_cast<qint64>(IsFinished() ? ExitCode() : 0);
  state[QStringLiteral("dpiX")] = ScreenScales().dpiX;
  state[QStringLiteral("dpiY")] = ScreenScales().dpiY;
  state[QStringLiteral("fontHeight")] = fontHeight_;
  QRect geometry = window ? window->geometry() : QRect();
  state[QStringLiteral("x")] = geometry.x();
  state[QStringLiteral("y")] = geometry.y();
  state[QStringLiteral("width")] = geometry.width();
  state[QStringLiteral("height")] = geometry.height();
  state[QStringLiteral("margin")] = Margin();
  state[QStringLiteral("icon")] = IconName();
  state[QStringLiteral("text")] = MainText();
  state[QStringLiteral("countdown")] = CountdownLine();
  state[QStringLiteral("ticks")] = ticks_;
  QJsonArray controls;
  if (window) {
    // Only direct children with a controlId are listed, with their kind, text and geometry.
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QVariant id = child->property(kControlId);
      if (!id.isValid()) continue;
      QJsonObject control;
      control[QStringLiteral("id")] = id.toInt();
      if (auto* label = qobject_cast<QLabel*>(child)) {
        control[QStringLiteral("kind")] = QStringLiteral("static");
        control[QStringLiteral("text")] = label->text();
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(child)) {
        control[QStringLiteral("kind")] = QStringLiteral("edit");
        control[QStringLiteral("text")] = edit->toPlainText();
        control[QStringLiteral("readOnly")] = edit->isReadOnly();
        control[QStringLiteral("vScroll")] = edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
      } else if (auto* button = qobject_cast<QPushButton*>(child)) {
        control[QStringLiteral("kind")] = QStringLiteral("button");
        control[QStringLiteral("text")] = button->text();
      }
      QRect g = child->geometry();
      control[QStringLiteral("x")] = g.x();
      control[QStringLiteral("y")] = g.y();
      control[QStringLiteral("width")] = g.width();
      control[QStringLiteral("height")] = g.height();
      controls.append(control);
    }
  }
  state[QStringLiteral("controls")] = controls;
}

int AbstractWindowedOperation::MeasureText(const QFont& font, const QString& text, int width, bool wordBreak) {
  QFontMetrics metrics(font);
  int flags = Qt::AlignLeft | Qt::AlignTop | (wordBreak ? Qt::TextWordWrap : Qt::TextSingleLine);
  // Returns the height of text laid out within width. A single line ignores the width for
  // wrapping.
  return metrics.boundingRect(QRect(0, 0, width, 0), flags, text).height();
}

QImage AbstractWindowedOperation::StandardIcon(bool warning) {
  // Matches IconSize in the dialogs: 32 pixels at 96 DPI.
  int size = static_cast<int>(32 * ScaleX());
  QStyle::StandardPixmap which = warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
  return QApplication::style()->standardIcon(which).pixmap(size, size).toImage();
}

void AbstractWindowedOperation::StartTimer(QWidget* window) { static_cast<HelperWindow*>(window)->SetTimerRunning(true); }

void AbstractWindowedOperation::CountDown(QWidget* window, LONG& secondsLeft, const TextRect& line) {
  // Each tick lowers the count and repaints the line, and the tick that finds zero finishes with
  // 0. With -t 3, the ticks show 2, 1 and 0, and the fourth tick closes the window.
  if (secondsLeft != 0) {
    --secondsLeft;
    window->update(line.ToQRect());
  } else if (Finish(0)) {
    Close(0);
  }
}

void AbstractWindowedOperation::StopTimer(QWidget* window) { static_cast<HelperWindow*>(window)->SetTimerRunning(false); }

QWidget* AbstractWindowedOperation::CreateLabel(QWidget* window, const QString& text, const QRect& geometry,
                                                const QFont& font) {
  auto* label = new QLabel(window);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setGeometry(geometry);
  label->setFont(font);
  // The id is stored both as a property for DescribeState and as the object name.
  label->setProperty(kControlId, IDC_LABEL);
  label->setObjectName(QString::number(IDC_LABEL));
  label->show();
  return label;
}

QWidget* AbstractWindowedOperation::CreateEdit(QWidget* window, const QString& text, const QRect& geometry,
                                               const QFont& font) {
  auto* edit = new QPlainTextEdit(window);
  edit->setPlainText(text);
  edit->setReadOnly(true);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setGeometry(geometry);
  edit->setFont(font);
  edit->setProperty(kControlId, IDC_EDIT);
  edit->setObjectName(QString::number(IDC_EDIT));
  edit->show();
  return edit;
}

QWidget* AbstractWindowedOperation::CreateButton(QWidget* window, const QString& caption, const QRect& geometry,
                                                 const QFont& font) {
  auto* button = new QPushButton(caption, window);
  button->setGeometry(geometry);
  button->setFont(font);
  button->setProperty(kControlId, IDC_BUTTON);
  button->setObjectName(QString::number(IDC_BUTTON));
  // A click reaches the operation as OnCommand with IDC_BUTTON, and the state is published
  // afterwards.
  QObject::connect(button, &QPushButton::clicked, window, [this, window] {
    OnCommand(window, IDC_BUTTON, 0);
    Published();
  });
  button->show();
  return button;
}

}  // namespace nimbrel
