// The diagnostic window of desktop mode. Closing it stops the server.
#pragma once

#include <QWidget>

class TControlServerUI : public QWidget {
 public:
  TControlServerUI();
  ~TControlServerUI() override;

  // Terminates the server thread and waits, processing messages, until it
  // has stopped; then the close goes ahead.
  void FormCloseQuery(bool& CanClose);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
};
