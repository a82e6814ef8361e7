#include "TMainWindowLayouts_Unit.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QSignalBlocker>

#include <exception>

#include "MessageBox_Form.h"
#include "ShutdownMain_Form.h"
#include "TBaseLayoutManager_Unit.h"
#include "TBaseUIApplication_Unit.h"
#include "TShutdownLayoutRecord_Unit.h"

namespace {

// Set on the combo while a change waits for its turn or runs: a text
// entered and chosen at once is one change, and a change never re-enters.
const char kChangePending[] = "layoutChangePending";

// Shows the active layout's name in the list, its entry current.
void ShowActiveName(QComboBox* Combo, TBaseLayoutManager* Layouts) {
  const QSignalBlocker blocker(Combo);
  Combo->setCurrentIndex(Combo->findText(Layouts->ActiveLayoutName(), Qt::MatchFixedString));
  Combo->setEditText(Layouts->ActiveLayoutName());
}

// The list left by the focus (a click or a Tab elsewhere) without Return or
// a pick from it: a name typed or emptied there made nothing, so the list
// shows the active layout's name again. A pending change keeps its text,
// and so do the list's own drop-down and a switch to another window.
class TLeaveLayoutList : public QObject {
 public:
  explicit TLeaveLayoutList(QComboBox* Combo) : QObject(Combo), FCombo(Combo) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
      TBaseUIApplication* app = UIApplication();
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && app &&
          !FCombo->property(kChangePending).toBool() &&
          FCombo->currentText() != app->GetLayoutManager()->ActiveLayoutName())
        ShowActiveName(FCombo, app->GetLayoutManager());
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  QComboBox* FCombo;
};

}  // namespace

TBaseLayoutManager* TMainWindowLayouts::Layouts() {
  TBaseUIApplication* app = UIApplication();
  return app ? app->GetLayoutManager() : nullptr;
}

QComboBox* TMainWindowLayouts::Combo(TShutdownMainForm5* Form) {
  return Form->findChild<QComboBox*>(QStringLiteral("cbCurrentLayout"));
}

void TMainWindowLayouts::Connect(TShutdownMainForm5* Form) {
  if (TBaseUIApplication* app = UIApplication()) {
    app->SetLayoutRecordClass(LayoutRecordClass<TShutdownLayoutRecord>());
    QObject::connect(app->GetLayoutManager(), &TBaseLayoutManager::LayoutsChanged, Form,
                     [Form] { FillLayoutsCombo(Form); });
  }
  QObject::connect(Form->Action(QStringLiteral("aiResetLayout")), &QAction::triggered, Form, [] { ResetLayout(); });
  QComboBox* combo = Combo(Form);
  if (!combo) return;
  const auto changed = [Form, combo] {
    if (combo->property(kChangePending).toBool()) return;
    combo->setProperty(kChangePending, true);
    QMetaObject::invokeMethod(
        combo,
        [Form, combo] {
          ComboChanged(Form);
          // Pending until the switch it posted is made: the list keeps the
          // name it switches to even when the focus leaves it meanwhile.
          QMetaObject::invokeMethod(
              combo, [combo] { combo->setProperty(kChangePending, false); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  };
  QObject::connect(combo, &QComboBox::activated, combo, changed);
  auto* leave = new TLeaveLayoutList(combo);
  combo->installEventFilter(leave);
  if (QLineEdit* edit = combo->lineEdit()) {
    QObject::connect(edit, &QLineEdit::returnPressed, combo, changed);
    edit->installEventFilter(leave);
  }
}

void TMainWindowLayouts::Load(TShutdownMainForm5* Form) {
  try {
    if (TBaseLayoutManager* layouts = Layouts()) layouts->Initialize(Form);
    FillLayoutsCombo(Form);
  } catch (const std::exception& Error) {
    if (TBaseLogManager* log = LogManager())
      log->LogError(QStringLiteral("Window Layouts"),
                    QStringLiteral("Window layouts cannot be loaded due to a critical error. %1.")
                        .arg(QString::fromUtf8(Error.what())));
  }
}

void TMainWindowLayouts::FillLayoutsCombo(TShutdownMainForm5* Form) {
  QComboBox* combo = Combo(Form);
  TBaseLayoutManager* layouts = Layouts();
  if (!combo || !layouts) return;
  const QSignalBlocker blocker(combo);
  combo->clear();
  combo->addItems(layouts->LayoutNames());
  ShowActiveName(combo, layouts);
}

void TMainWindowLayouts::ComboChanged(TShutdownMainForm5* Form) {
  QComboBox* combo = Combo(Form);
  TBaseLayoutManager* layouts = Layouts();
  if (!combo || !layouts) return;
  const QString text = combo->currentText();
  if (text.trimmed() != text) combo->setEditText(text.trimmed());
  QString name;
  switch (layouts->ChooseFromCombo(text, name)) {
    case TBaseLayoutManager::TComboChoice::ShowActive:
      combo->setEditText(name);
      break;
    case TBaseLayoutManager::TComboChoice::Nothing:
      break;
    case TBaseLayoutManager::TComboChoice::Created: {
      const QSignalBlocker blocker(combo);
      combo->addItem(name);
      combo->setCurrentIndex(combo->count() - 1);
    }
      [[fallthrough]];
    case TBaseLayoutManager::TComboChoice::Switch:
      Form->Post(WM_ACTIVATE_LAYOUT, name);
      break;
  }
}

void TMainWindowLayouts::Activate(const QString& Name) {
  if (TBaseLayoutManager* layouts = Layouts()) layouts->ActivateLayout(Name);
}

void TMainWindowLayouts::SaveActive() {
  if (TBaseLayoutManager* layouts = Layouts()) layouts->SaveActiveLayout();
}

void TMainWindowLayouts::ResetLayout() {
  const TModalResult answer =
      TMessageBoxForm::ShowMessageBox(QStringLiteral("Are you sure you want to reset the active layout?"),
                                      QStringLiteral("Reset Layout"), 1, {mbYes, mbNo},
                                      QStringLiteral("BASEAPP_ResetLayout_32"));
  if (answer != mrYes) return;
  TBaseLayoutManager* layouts = Layouts();
  if (layouts && layouts->ResetActiveLayout()) return;
  if (TBaseLogManager* log = LogManager())
    log->LogError(QStringLiteral("Reset Layout"), QStringLiteral("Unable to reset active window layout."));
}
