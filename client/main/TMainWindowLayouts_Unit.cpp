#include "TMainWindowLayouts_Unit.h"

#include <QAction>
#include <QComboBox>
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
          combo->setProperty(kChangePending, false);
        },
        Qt::QueuedConnection);
  };
  QObject::connect(combo, &QComboBox::activated, combo, changed);
  if (QLineEdit* edit = combo->lineEdit()) QObject::connect(edit, &QLineEdit::returnPressed, combo, changed);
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
  combo->setCurrentIndex(combo->findText(layouts->ActiveLayoutName(), Qt::MatchFixedString));
  combo->setEditText(layouts->ActiveLayoutName());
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
