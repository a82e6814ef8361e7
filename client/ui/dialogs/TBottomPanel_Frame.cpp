#include "TBottomPanel_Frame.h"

#include <QVBoxLayout>

#include "widgets/Button.h"

namespace {

constexpr int PanelHeight = 43;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

}  // namespace

TBottomPanel::TBottomPanel(QWidget* Parent) : QFrame(Parent) {
  setObjectName("BottomPanel");
  setMaximumHeight(PanelHeight);
  // In a dialog's layout it keeps its 43 pixels; the client area gives way.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  resize(width(), PanelHeight);

  pnlBackground = new QWidget(this);
  pnlBackground->setObjectName("pnlBackground");
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(pnlBackground);

  bvlBottom = new QFrame(pnlBackground);
  bvlBottom->setObjectName("bvlBottom");
  bvlBottom->setFrameShape(QFrame::HLine);
  bvlBottom->setFrameShadow(QFrame::Sunken);
  btOk = new TButton(QStringLiteral("OK"), pnlBackground);
  btOk->setObjectName("btOk");
  btOk->SetModalResult(mrOk);
  btOk->resize(ButtonWidth, ButtonHeight);
  btCancel = new TButton(QStringLiteral("Cancel"), pnlBackground);
  btCancel->setObjectName("btCancel");
  btCancel->SetModalResult(mrCancel);
  btCancel->resize(ButtonWidth, ButtonHeight);
}

QSize TBottomPanel::sizeHint() const { return {QFrame::sizeHint().width(), PanelHeight}; }

void TBottomPanel::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  // Both buttons keep to the bottom right: Cancel 8 from the edges, OK 4 + 4
  // to the left of it.
  int Top = height() - 8 - ButtonHeight;
  bvlBottom->setGeometry(0, 0, width(), 2);
  btCancel->move(width() - 8 - ButtonWidth, Top);
  btOk->move(btCancel->x() - 8 - ButtonWidth, Top);
}
