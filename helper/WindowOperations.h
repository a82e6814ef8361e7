// The operations that show a window: the countdown, the message window and
// the input-lock notice, on one top-most tool window with its own event
// loop.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

#include "AbstractOperation.h"
#include "win/Modules.h"
#include "win/Power.h"

class QPainter;
class QJsonObject;

namespace nimbrel {

constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_CLOSE = 0xF060;
// The child controls of the windows.
constexpr int IDC_BUTTON = 1;
constexpr int IDC_EDIT = 2;
constexpr int IDC_LABEL = 3;

// Screen DPI over 96, taken once from the primary screen (1.0 when it
// reports 0). Only valid once the application object exists.
float ScaleX();
float ScaleY();
// A "Tahoma" font of tenths of a point at the screen's vertical DPI; flags
// bit 0 bold, 1 italic, 2 underline, 3 strike-out. *height receives the
// (negative) character height in pixels.
QFont CreateTahomaFont(int tenths, int flags, int* height = nullptr);

class HelperWindow;
class HelperAutomation;

// A rectangle as left, top, right, bottom.
struct TextRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
};

class AbstractWindowedOperation : public AbstractOperation {
 public:
  AbstractWindowedOperation(const char* className, int baseWidth);
  ~AbstractWindowedOperation() override;

  // Shows the window and runs its loop until it closes; the exit code.
  DWORD Execute(HINSTANCE instance) override;
  // Closes the window from any thread (a queued call to the main thread).
  void Close(DWORD exitCode) override;

  // 0 when the window's children and its client height (in *height) are
  // made, -1 to refuse the window.
  virtual int OnCreate(QWidget* window, int& height) = 0;
  virtual LRESULT OnPaint(QWidget* window, QPainter& painter);
  virtual LRESULT OnTimer(QWidget* window, WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnCommand(QWidget* window, WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnSysCommand(UINT message, QWidget* window, WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnDestroy(QWidget* window);

  // What the window shows, for the automation channel.
  virtual QString IconName() const = 0;
  virtual QString MainText() const = 0;
  virtual QString CountdownLine() const { return QString(); }
  void DescribeState(QJsonObject& state) const;

  HelperWindow* Window() const { return window_.load(); }
  void NoteTick() { ++ticks_; }
  void NoteShown() { shown_ = true; }
  void Published();

 protected:
  int Width() const { return width_; }
  int Margin() const;
  // The height of text laid out in width pixels, with or without breaking
  // at words.
  static int MeasureText(const QFont& font, const QString& text, int width, bool wordBreak);
  static QImage StandardIcon(bool warning);
  void StartTimer(QWidget* window);
  // One tick of a countdown: a second less and the line repainted, or,
  // once at 0, the window closed with exit code 0.
  void CountDown(QWidget* window, LONG& secondsLeft, const TextRect& line);
  void StopTimer(QWidget* window);
  QWidget* CreateLabel(QWidget* window, const QString& text, const QRect& geometry, const QFont& font);
  QWidget* CreateEdit(QWidget* window, const QString& text, const QRect& geometry, const QFont& font);
  QWidget* CreateButton(QWidget* window, const QString& caption, const QRect& geometry, const QFont& font);

  int fontHeight_ = 0;

 private:
  int baseWidth_;
  int width_ = 0;
  int ticks_ = 0;
  bool shown_ = false;
  std::atomic<HelperWindow*> window_{nullptr};
  HelperAutomation* automation_ = nullptr;
};

class WaitForTimeoutOperation : public AbstractWindowedOperation {
 public:
  WaitForTimeoutOperation();
  int OnCreate(QWidget* window, int& height) override;
  LRESULT OnPaint(QWidget* window, QPainter& painter) override;
  LRESULT OnTimer(QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnCommand(QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSysCommand(UINT message, QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy(QWidget* window) override;
  QString IconName() const override { return QStringLiteral("warning"); }
  QString MainText() const override { return mainText_; }
  QString CountdownLine() const override;

 protected:
  DWORD DoInitialize(const OperationParams* params) override;

 private:
  bool allowCancel_ = false;
  bool hasMessage_ = false;
  QString message_;
  LONG secondsLeft_ = 0;
  // A countdown without a time (no "-t", or a negative one) never runs out.
  bool hasTimeLimit_ = false;
  LONG commandCode_ = 128;
  QString mainText_;
  QString countdownTemplate_;
  QString labelText_;
  QString cancelCaption_;
  QImage icon_;
  TextRect textRect_;
  TextRect countdownRect_;
  QFont regularFont_;
  QFont boldFont_;
};

class ShowMessageOperation : public AbstractWindowedOperation {
 public:
  ShowMessageOperation();
  int OnCreate(QWidget* window, int& height) override;
  LRESULT OnPaint(QWidget* window, QPainter& painter) override;
  LRESULT OnTimer(QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnCommand(QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSysCommand(UINT message, QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy(QWidget* window) override;
  QString IconName() const override { return QStringLiteral("information"); }
  QString MainText() const override { return headerText_; }
  QString CountdownLine() const override;

 protected:
  DWORD DoInitialize(const OperationParams* params) override;

 private:
  LONG secondsLeft_ = 0;
  bool autoClose_ = false;
  QString sender_;
  QString message_;
  TextRect headerRect_;
  QString headerText_;
  QString autoCloseTemplate_;
  QString labelText_;
  QString okCaption_;
  QImage icon_;
  TextRect countdownRect_;
  QFont font_;
};

class LockDevicesOperation : public AbstractWindowedOperation {
 public:
  LockDevicesOperation();
  int OnCreate(QWidget* window, int& height) override;
  LRESULT OnPaint(QWidget* window, QPainter& painter) override;
  LRESULT OnSysCommand(UINT message, QWidget* window, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy(QWidget* window) override;
  QString IconName() const override { return QStringLiteral("information"); }
  QString MainText() const override { return noticeText_; }

 protected:
  DWORD DoInitialize(const OperationParams* params) override;
  DWORD DoFinalize(const OperationParams* params) override;

 private:
  void ReleaseHooks();

  HMODULE library_ = nullptr;
  HHOOK mouseHook_ = nullptr;
  HHOOK keyboardHook_ = nullptr;
  HOOKPROC mouseProc_ = nullptr;
  HOOKPROC keybProc_ = nullptr;
  QString noticeText_;
  QFont font_;
  QImage icon_;
  TextRect textRect_;
};

}  // namespace nimbrel
