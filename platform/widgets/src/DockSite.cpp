/*
 * Docking for one QMainWindow. Adopted panels are tracked by QPointer, so a destroyed panel drops
 * out of every listing. LayoutOf saves the adopted panels' names together with the window's base64
 * saveState. ApplyLayout first checks that those names match the adopted panels exactly and only
 * then calls restoreState. FRestoreAccepted records whether the latest ApplyLayout succeeded, and
 * AreDockPanelsValid requires it.
 */
#include "widgets/DockSite.h"

#include <QMainWindow>
#include <QSet>

namespace {

// The name of the layout section, which also prefixes every ApplyLayout error, as in "[DockSite]
// is missing".
const QString kSection = QStringLiteral("DockSite");
// The version given to QMainWindow::saveState, so that data of another
// arrangement is refused.
constexpr int kStateVersion = 1;

}  // namespace

TDockSite::TDockSite(QMainWindow* Window) : QObject(Window), FWindow(Window) {
  setObjectName(QStringLiteral("DockSite"));
  Window->setDockNestingEnabled(true);
  // Nesting and tabbing have to be allowed for DockAsTab to put panes behind one another.
  Window->setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);
}

// The central panel has no features, no caption and no dock areas. It is not added to FPanels, so
// its name is never saved or checked in a layout.
void TDockSite::SetCentralPanel(TDockPanel* Panel) {
  Panel->setFeatures(QDockWidget::NoDockWidgetFeatures);
  Panel->SetCaptionVisible(false);
  Panel->setAllowedAreas(Qt::NoDockWidgetArea);
  FWindow->setCentralWidget(Panel);
  FCentral = Panel;
  FCentralSet = true;
}

void TDockSite::Adopt(TDockPanel* Panel) {
  for (const QPointer<TDockPanel>& known : FPanels)
    if (known == Panel) return;
  FPanels.append(Panel);
  connect(Panel, &TDockPanel::Closed, this, &TDockSite::PanelClosed);
  connect(Panel, &TDockPanel::StateChanged, this, &TDockSite::PanelStateChanged);
}

void TDockSite::Dock(TDockPanel* Panel, Qt::DockWidgetArea Area) {
  Adopt(Panel);
  FWindow->addDockWidget(Area, Panel);
}

bool TDockSite::DockAsTab(TDockPanel* Panel, TDockPanel* Onto) {
  // Refuses a null target, the central panel, a panel never adopted, and one the window reports in
  // no dock area; Panel is left unadopted then.
  if (!Onto || Onto == FCentral || !FPanels.contains(Onto) || FWindow->dockWidgetArea(Onto) == Qt::NoDockWidgetArea)
    return false;
  Adopt(Panel);
  FWindow->tabifyDockWidget(Onto, Panel);
  return true;
}

QList<TDockPanel*> TDockSite::Panels() const {
  QList<TDockPanel*> panels;
  // The central panel comes first, then the adopted panels still alive, in adoption order.
  if (FCentral) panels.append(FCentral);
  for (const QPointer<TDockPanel>& panel : FPanels)
    if (panel) panels.append(panel);
  return panels;
}

TDockPanel* TDockSite::FindPanel(const QString& Name) const {
  for (TDockPanel* panel : Panels())
    if (panel->objectName() == Name) return panel;
  return nullptr;
}

bool TDockSite::AreDockPanelsValid() const {
  // Valid only after an accepted ApplyLayout. Any failed one clears the flag until the next
  // success.
  if (!FRestoreAccepted) return false;
  if (FCentralSet && (!FCentral || FWindow->centralWidget() != FCentral)) return false;
  for (const QPointer<TDockPanel>& panel : FPanels) {
    if (!panel || panel->parentWidget() != FWindow) return false;
    // A docked pane must sit in some area of the window; a floating pane is exempt.
    if (!panel->isFloating() && FWindow->dockWidgetArea(panel) == Qt::NoDockWidgetArea) return false;
  }
  return true;
}

TLayoutIni TDockSite::LayoutOf() const {
  TLayoutIni layout;
  TLayoutIni::Section& section = layout.Add(kSection);
  QStringList names;
  for (const QPointer<TDockPanel>& panel : FPanels)
    if (panel) names.append(panel->objectName());
  section.Set(QStringLiteral("Panels"), names.join(QLatin1Char(',')));
  section.Set(QStringLiteral("State"), QString::fromLatin1(FWindow->saveState(kStateVersion).toBase64()));
  return layout;
}

void TDockSite::ApplyLayout(const TLayoutIni& Layout) {
  // Each failure path throws what this returns, so every refusal first clears FRestoreAccepted.
  const auto refuse = [this](const QString& Why) {
    FRestoreAccepted = false;
    return ELayoutError(QStringLiteral("[%1] %2").arg(kSection, Why));
  };
  const TLayoutIni::Section* section = Layout.Find(kSection);
  if (!section) throw refuse(QStringLiteral("is missing"));
  QSet<QString> named;
  // Empty entries are skipped and names are trimmed, so "Log, Tree," gives Log and Tree, while
  // "Log, Log" is refused as a duplicate.
  for (const QString& name : section->Text(QStringLiteral("Panels")).split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!named.contains(name.trimmed())) named.insert(name.trimmed());
    else throw refuse(QStringLiteral("Panels names '%1' twice").arg(name.trimmed()));
  QSet<QString> own;
  for (const QPointer<TDockPanel>& panel : FPanels)
    if (panel) own.insert(panel->objectName());
  // The saved names and the live panes must match both ways, because restoreState finds dock
  // widgets by their object names.
  for (const QString& name : own)
    if (!named.contains(name)) throw refuse(QStringLiteral("Panels leaves out '%1'").arg(name));
  for (const QString& name : named)
    if (!own.contains(name)) throw refuse(QStringLiteral("Panels names no pane: '%1'").arg(name));
  const QByteArray text = section->Text(QStringLiteral("State")).toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  // Empty text decodes without error, so it is refused separately.
  if (text.isEmpty() || !decoded) throw refuse(QStringLiteral("State is not base64 data"));
  // Data saved under another kStateVersion, or data that is not a window state, makes restoreState
  // return false.
  if (!FWindow->restoreState(*decoded, kStateVersion)) throw refuse(QStringLiteral("State is not a docking state"));
  FRestoreAccepted = true;
}
