#include "TControlServerUI_Unit.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "TUIServerThread_Unit.h"
#include "win/Messages.h"

namespace {
constexpr char16_t kClassName[] = u"TControlServerUI";
}

TControlServerUI::TControlServerUI() {
  setWindowTitle(QStringLiteral("Dusklane Control Server UI"));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(812, 312);
}

TControlServerUI::~TControlServerUI() { RemoveWindowMarker(kClassName); }

void TControlServerUI::showEvent(QShowEvent* Event) {
  CreateWindowMarker(kClassName);
  QWidget::showEvent(Event);
}

void TControlServerUI::closeEvent(QCloseEvent* Event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    Event->ignore();
    return;
  }
  RemoveWindowMarker(kClassName);
  Event->accept();
}

void TControlServerUI::FormCloseQuery(bool& CanClose) {
  if (TUIServerThread* thread = UIServerThread()) {
    thread->Terminate();
    while (thread->State() != ussStopped) {
      Sleep(500);
      QCoreApplication::processEvents();
    }
  }
  CanClose = true;
}
