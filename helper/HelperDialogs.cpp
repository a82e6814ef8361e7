// The countdown, the message window and the input-lock notice.
#include <QFileInfo>
#include <QPainter>
#include <QWidget>
#include <cstdio>

#include "HelperStrings.h"
#include "WindowOperations.h"
#include "values/Messages.h"
#include "values/TextResources.h"
#include "win/Time.h"
#include "win/WinError.h"

namespace nimbrel {
namespace {

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

// Loads the template of id from the helper's table and fills its numbered placeholders from
// insertions, in order.
QString FormatText(UINT id, std::vector<Parameter> insertions) {
  return ToQString(FormatMessageText(LoadHelperString(id), insertions));
}

// A template with "%.2d" for hours, minutes and seconds, printed with the
// seconds left read as unsigned.
QString PrintTime(const QString& pattern, LONG seconds) {
  // Worked example: 3725 seconds gives 1, 2 and 5, so "%.2d:%.2d:%.2d" prints "01:02:05".
  DWORD s = static_cast<DWORD>(seconds);
  DWORD numbers[] = {s / 3600, (s % 3600) / 60, s % 60};
  QString out;
  int next = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    // Only the first three "%.2d" are filled, because next stops at 3. A fourth is copied
    // character by character as plain text.
    if (pattern.mid(i, 4) == QLatin1String("%.2d") && next < 3) {
      out += QStringLiteral("%1").arg(numbers[next++], 2, 10, QLatin1Char('0'));
      i += 3;
    } else if (pattern.mid(i, 2) == QLatin1String("%%")) {
      out += QLatin1Char('%');
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The font size in tenths of a point. Tenths scales it by ScaleY, so at 96 DPI it stays 80.
constexpr int kFontTenths = 80;

// These sizes are given in 96-DPI pixels and scaled to the screen. At 144 DPI the scale is 1.5, so
// ButtonWidth is 120 and IconSize is 48.
int Tenths() { return static_cast<int>(kFontTenths * ScaleY()); }
int EditHeight() { return static_cast<int>(125 * ScaleY()); }
int ButtonWidth() { return static_cast<int>(80 * ScaleX()); }
int ButtonHeight() { return static_cast<int>(24 * ScaleY()); }
int IconSize() { return static_cast<int>(32 * ScaleX()); }

// Painting uses the same alignment and word wrap that MeasureText uses with word breaks, so drawn
// text fits the rectangle measured for it.
constexpr int kDrawFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

// The countdown.

WaitForTimeoutOperation::WaitForTimeoutOperation() : AbstractWindowedOperation("WaitForTimeoutOperation", 350) {}

// Reads the options, then builds all the texts in advance, so OnCreate only measures and places
// them. A base error is returned before any option is read.
DWORD WaitForTimeoutOperation::DoInitialize(const OperationParams* params) {
  if (DWORD error = AbstractOperation::DoInitialize(params)) return error;
  const auto& options = params->Options();
  bool timeGiven = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::u16string& option = options[i];
    // A value option in last place has nothing after it and is ignored. A trailing "-t" therefore
    // leaves the time unset.
    bool hasValue = i + 1 < options.size();
    if (IsOption(option, u"-a")) {
      allowCancel_ = true;
    } else if (IsOption(option, u"-m") && hasValue) {
      hasMessage_ = true;
      message_ = ToQString(options[++i]);
    } else if (IsOption(option, u"-t") && hasValue) {
      secondsLeft_ = ReadNumber(options[++i]);
      timeGiven = true;
    } else if (IsOption(option, u"-c") && hasValue) {
      commandCode_ = ReadNumber(options[++i]);
    }
  }
  // The countdown exists only when -t came with a value of 0 or more. Both "-t -5" and no -t mean
  // no limit, and secondsLeft_ is then reset to 0.
  hasTimeLimit_ = timeGiven && secondsLeft_ >= 0;
  if (!hasTimeLimit_) secondsLeft_ = 0;

  // The command code picks the warning and the operation's name. For example, -c 133 gets the
  // "might be lost" warning and name id 12 + 5 = 17. Codes from 128 to 130 get the "will be lost"
  // warning.
  bool mightBeLost = commandCode_ >= 131 && commandCode_ <= 134;
  std::u16string warning = LoadHelperString(mightBeLost ? IDS_CHANGES_MIGHT_BE_LOST : IDS_CHANGES_WILL_BE_LOST);
  std::u16string name;
  // Codes outside 128..134 leave name empty. The initiated text then gets an empty name, and the
  // countdown uses the plain "Time left" template.
  if (commandCode_ >= 128 && commandCode_ <= 134)
    name = LoadHelperString(IDS_NAME_SHUTDOWN + static_cast<UINT>(commandCode_ - 128));
  mainText_ = FormatText(IDS_OPERATION_INITIATED, {Parameter(name)}) + QLatin1Char(' ') + ToQString(warning);
  // The "%.2d" fields pass through FormatText as literal text. PrintTime fills them with the
  // current count each time the line is drawn.
  countdownTemplate_ = name.empty() ? FormatText(IDS_TIME_LEFT, {Parameter(u"%.2d:%.2d:%.2d")})
                                    : FormatText(IDS_TIME_UNTIL, {Parameter(name), Parameter(u"%.2d:%.2d:%.2d")});
  // The hint about Cancel is added only when -a allows the Cancel button.
  if (allowCancel_) mainText_ += QStringLiteral("\n\n") + ToQString(LoadHelperString(IDS_CANCEL_HINT));
  labelText_ = ToQString(LoadHelperString(IDS_MESSAGE_LABEL));
  cancelCaption_ = ToQString(LoadHelperString(IDS_CANCEL));
  return ERROR_SUCCESS;
}

QString WaitForTimeoutOperation::CountdownLine() const {
  return hasTimeLimit_ ? PrintTime(countdownTemplate_, secondsLeft_) : QString();
}

// Lays the window out from top to bottom and returns the total through height. It returns -1 when
// no icon image can be made, which Execute turns into an error.
int WaitForTimeoutOperation::OnCreate(QWidget* window, int& height) {
  // Ticks only reach OnTimer once the event loop runs, after this layout is done.
  if (hasTimeLimit_) StartTimer(window);
  regularFont_ = CreateTahomaFont(Tenths(), 0, &fontHeight_);
  boldFont_ = CreateTahomaFont(Tenths(), 1);
  icon_ = StandardIcon(true);
  if (icon_.isNull()) return -1;
  int m = Margin();
  int w = Width();
  // The main text sits to the right of the icon, from 2m plus the icon size to w - m. Its bottom
  // comes from the measured wrapped height.
  textRect_ = {2 * m + IconSize(), m, w - m, 0};
  textRect_.bottom = m + MeasureText(regularFont_, mainText_, textRect_.right - textRect_.left, true);
  int y = textRect_.bottom;
  if (hasTimeLimit_) {
    // The line is measured once, with zero seconds. Since "%.2d" pads to two digits, counts below
    // 100 hours take the same room.
    int h = MeasureText(boldFont_, PrintTime(countdownTemplate_, 0), w - 2 * m, true);
    countdownRect_ = {m, textRect_.bottom + m, w - m, textRect_.bottom + h + m};
    y = countdownRect_.bottom;
  }
  if (hasMessage_) {
    int hl = MeasureText(boldFont_, labelText_, w - 2 * m, false);
    y += m;
    CreateLabel(window, labelText_, QRect(m, y, w - 2 * m, hl), regularFont_);
    // A quarter margin separates the label from the read-only edit box below it.
    y += m / 4 + hl;
    CreateEdit(window, message_, QRect(m, y, w - 2 * m, EditHeight()), regularFont_);
    y += EditHeight() + m;
  } else {
    y += m;
  }
  if (allowCancel_) {
    // The Cancel button is right-aligned, one margin in from the right edge.
    CreateButton(window, cancelCaption_, QRect(w - m - ButtonWidth(), y, ButtonWidth(), ButtonHeight()),
                 regularFont_);
    y += ButtonHeight() + m;
  }
  // The final y, including the bottom margin, is the window's fixed height in Execute.
  height = y;
  return 0;
}

LRESULT WaitForTimeoutOperation::OnPaint(QWidget*, QPainter& painter) {
  int m = Margin();
  painter.drawImage(m, m, icon_);
  painter.setFont(regularFont_);
  painter.drawText(textRect_.ToQRect(), kDrawFlags, mainText_);
  if (hasTimeLimit_) {
    painter.setFont(boldFont_);
    // CountdownLine prints the current secondsLeft_. CountDown repaints only this rectangle on
    // each tick.
    painter.drawText(countdownRect_.ToQRect(), kDrawFlags, CountdownLine());
  }
  return 0;
}

LRESULT WaitForTimeoutOperation::OnTimer(QWidget* window, WPARAM, LPARAM) {
  // CountDown lowers secondsLeft_ each second. At zero it finishes with code 0, so an expired
  // countdown exits with 0.
  if (hasTimeLimit_) CountDown(window, secondsLeft_, countdownRect_);
  return 0;
}

LRESULT WaitForTimeoutOperation::OnCommand(QWidget*, WPARAM wParam, LPARAM) {
  // Cancel finishes with EXIT_CANCELLED. The window is closed only when Finish returns true.
  if (wParam == IDC_BUTTON && Finish(EXIT_CANCELLED)) Close(EXIT_CANCELLED);
  return 0;
}

LRESULT WaitForTimeoutOperation::OnSysCommand(UINT message, QWidget* window, WPARAM wParam, LPARAM lParam) {
  // The close box and Alt+F4 arrive here as SC_CLOSE through HelperWindow::closeEvent and are
  // swallowed. Only Cancel or the countdown can end the window.
  if (wParam == SC_CLOSE) return 0;
  return AbstractWindowedOperation::OnSysCommand(message, window, wParam, lParam);
}

LRESULT WaitForTimeoutOperation::OnDestroy(QWidget* window) {
  // Safe when no timer was started, because SetTimerRunning checks the timer id.
  StopTimer(window);
  return 0;
}

// The message window.

ShowMessageOperation::ShowMessageOperation() : AbstractWindowedOperation("ShowMessageOperation", 400) {}

DWORD ShowMessageOperation::DoInitialize(const OperationParams* params) {
  if (DWORD error = AbstractOperation::DoInitialize(params)) return error;
  const auto& options = params->Options();
  // The loop stops one item short of the end, so each option it sees has a value to take. A lone
  // trailing option is ignored.
  for (std::size_t i = 0; i + 1 < options.size(); ++i) {
    const std::u16string& option = options[i];
    if (IsOption(option, u"-m")) {
      message_ = ToQString(options[++i]);
    } else if (IsOption(option, u"-s")) {
      sender_ = ToQString(options[++i]);
    } else if (IsOption(option, u"-t")) {
      secondsLeft_ = ReadNumber(options[++i]);
      // A negative time is no time: the window stays until OK or the abort.
      autoClose_ = secondsLeft_ >= 0;
    }
  }
  // Without an auto close the count is zeroed, so the state reports no countdown.
  if (!autoClose_) secondsLeft_ = 0;

  SYSTEMTIME local;
  GetLocalTime(&local);
  char started[128];
  // The header records when the window was set up, as day.month.year hours:minutes:seconds in
  // local time.
  std::snprintf(started, sizeof started, "%02d.%02d.%d %02d:%02d:%02d", local.wDay, local.wMonth, local.wYear,
                local.wHour, local.wMinute, local.wSecond);
  // Without -s the sender is empty, and the header names an empty sender.
  headerText_ = FormatText(IDS_MESSAGE_HEADER, {Parameter(sender_.toStdU16String()),
                                                Parameter(QString::fromLatin1(started).toStdU16String())});
  autoCloseTemplate_ = FormatText(IDS_AUTO_CLOSE, {Parameter(u"%.2d:%.2d:%.2d")});
  labelText_ = ToQString(LoadHelperString(IDS_MESSAGE_LABEL));
  okCaption_ = ToQString(LoadHelperString(IDS_OK));
  return ERROR_SUCCESS;
}

QString ShowMessageOperation::CountdownLine() const {
  return autoClose_ ? PrintTime(autoCloseTemplate_, secondsLeft_) : QString();
}

int ShowMessageOperation::OnCreate(QWidget* window, int& height) {
  font_ = CreateTahomaFont(Tenths(), 0, &fontHeight_);
  icon_ = StandardIcon(false);
  if (icon_.isNull()) return -1;
  int m = Margin();
  int w = Width();
  headerRect_ = {2 * m + IconSize(), m, w - m, 0};
  headerRect_.bottom = m + MeasureText(font_, headerText_, headerRect_.right - headerRect_.left, true);
  int y = headerRect_.bottom;
  // The timer is started only for an auto close, and OnDestroy stops it under the same condition.
  if (autoClose_) {
    StartTimer(window);
    int h = MeasureText(font_, PrintTime(autoCloseTemplate_, 0), w - 2 * m, true);
    countdownRect_ = {m, y + m, w - m, y + m + h};
    // The countdown's height plus two margins: one above the line and one below it.
    y = y + h + 2 * m;
  } else {
    y += m;
  }
  int hl = MeasureText(font_, labelText_, w - 2 * m, false);
  CreateLabel(window, labelText_, QRect(m, y, w - 2 * m, hl), font_);
  y += m / 4 + hl;
  CreateEdit(window, message_, QRect(m, y, w - 2 * m, EditHeight()), font_);
  y += EditHeight() + m;
  CreateButton(window, okCaption_, QRect(w - m - ButtonWidth(), y, ButtonWidth(), ButtonHeight()), font_);
  // The window ends one margin below the OK button.
  height = y + ButtonHeight() + m;
  return 0;
}

LRESULT ShowMessageOperation::OnPaint(QWidget*, QPainter& painter) {
  int m = Margin();
  painter.drawImage(m, m, icon_);
  painter.setFont(font_);
  painter.drawText(headerRect_.ToQRect(), kDrawFlags, headerText_);
  if (autoClose_) painter.drawText(countdownRect_.ToQRect(), kDrawFlags, CountdownLine());
  return 0;
}

LRESULT ShowMessageOperation::OnTimer(QWidget* window, WPARAM, LPARAM) {
  if (autoClose_) CountDown(window, secondsLeft_, countdownRect_);
  return 0;
}

LRESULT ShowMessageOperation::OnCommand(QWidget*, WPARAM wParam, LPARAM) {
  // OK finishes with 0, the same code as an expired auto close.
  if (wParam == IDC_BUTTON && Finish(0)) Close(0);
  return 0;
}

LRESULT ShowMessageOperation::OnSysCommand(UINT message, QWidget* window, WPARAM wParam, LPARAM lParam) {
  if (wParam == SC_CLOSE) return 0;
  return AbstractWindowedOperation::OnSysCommand(message, window, wParam, lParam);
}

LRESULT ShowMessageOperation::OnDestroy(QWidget* window) {
  if (autoClose_) StopTimer(window);
  return 0;
}

// The input-lock notice.

LockDevicesOperation::LockDevicesOperation() : AbstractWindowedOperation("LockDevicesOperation", 350) {}

// Loads the library from the program's folder, finds its two hook procedures, and installs
// low-level mouse and keyboard hooks for all threads (thread id 0). Any failure releases what was
// taken and returns the last error.
DWORD LockDevicesOperation::DoInitialize(const OperationParams* params) {
  if (DWORD error = AbstractOperation::DoInitialize(params)) return error;
  // Only the copy beside the program itself: never the current folder or
  // a search path.
  std::u16string library =
      QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), 0, -2).toStdU16String() +
      u"/Pellwick.dll";
  library_ = LoadLibraryW(library.c_str());
  if (library_) {
    mouseProc_ = reinterpret_cast<HOOKPROC>(GetProcAddress(library_, "MouseProc"));
    // KeybProc is looked up only when MouseProc was found.
    keybProc_ = mouseProc_ ? reinterpret_cast<HOOKPROC>(GetProcAddress(library_, "KeybProc")) : nullptr;
    if (mouseProc_ && keybProc_) {
      mouseHook_ = SetWindowsHookExW(WH_MOUSE_LL, mouseProc_, library_, 0);
      // The keyboard hook is set only after the mouse hook succeeded, so a partial result holds at
      // most the mouse hook.
      if (mouseHook_) keyboardHook_ = SetWindowsHookExW(WH_KEYBOARD_LL, keybProc_, library_, 0);
      if (mouseHook_ && keyboardHook_) {
        noticeText_ = ToQString(LoadHelperString(IDS_DEVICES_LOCKED));
        return ERROR_SUCCESS;
      }
    }
  }
  // The error is read before ReleaseHooks, so the cleanup calls cannot replace the error that is
  // returned.
  DWORD error = GetLastError();
  ReleaseHooks();
  // The base is finalized here because RunOperation skips Finalize when Initialize fails.
  AbstractOperation::DoFinalize(params);
  return error;
}

// Can be called twice, because each handle is cleared after release. The hooks go before the
// library that holds their procedures is freed.
void LockDevicesOperation::ReleaseHooks() {
  if (keyboardHook_) UnhookWindowsHookEx(keyboardHook_);
  if (mouseHook_) UnhookWindowsHookEx(mouseHook_);
  keyboardHook_ = mouseHook_ = nullptr;
  mouseProc_ = keybProc_ = nullptr;
  if (library_) FreeLibrary(library_);
  library_ = nullptr;
}

DWORD LockDevicesOperation::DoFinalize(const OperationParams* params) {
  ReleaseHooks();
  return AbstractOperation::DoFinalize(params);
}

// There are no controls and no timer. The notice stays until the operation itself closes the
// window.
int LockDevicesOperation::OnCreate(QWidget*, int& height) {
  font_ = CreateTahomaFont(Tenths(), 0, &fontHeight_);
  icon_ = StandardIcon(false);
  int m = Margin();
  textRect_ = {2 * m + IconSize(), m, Width() - m, 0};
  textRect_.bottom = m + MeasureText(font_, noticeText_, textRect_.right - textRect_.left, true);
  // The notice height plus two margins, measured at the window's width.
  height = textRect_.bottom + 2 * m;
  return 0;
}

LRESULT LockDevicesOperation::OnPaint(QWidget*, QPainter& painter) {
  int m = Margin();
  painter.drawImage(m, m, icon_);
  painter.setFont(font_);
  painter.drawText(textRect_.ToQRect(), kDrawFlags, noticeText_);
  return 0;
}

// Every system command is ignored, the close box and Alt+F4 included, so the notice cannot be
// dismissed from its window.
LRESULT LockDevicesOperation::OnSysCommand(UINT, QWidget*, WPARAM, LPARAM) { return 0; }

// Nothing to release when the window goes; the hooks are released in DoFinalize.
LRESULT LockDevicesOperation::OnDestroy(QWidget*) { return 0; }

}  // namespace nimbrel
