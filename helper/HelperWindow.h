// The one window of a windowed operation: it hands painting, timer ticks,
// clicks and close requests to the operation.
#pragma once

#include <QWidget>

namespace nimbrel {

class AbstractWindowedOperation;

class HelperWindow : public QWidget {
 public:
  explicit HelperWindow(AbstractWindowedOperation* operation);

  // The operation's own close: the window goes once the operation is
  // finished, and the loop ends with its exit code.
  void CloseByOperation();
  bool IsGone() const { return gone_; }
  void SetTimerRunning(bool running);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  AbstractWindowedOperation* operation_;
  int timerId_ = 0;
  bool closing_ = false;
  bool gone_ = false;
};

}  // namespace nimbrel
