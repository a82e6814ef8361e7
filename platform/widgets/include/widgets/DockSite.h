// The docking site of a main window: its panes are the window's dock
// widgets, and one pane may stand as the central widget, which takes no
// docked panes and shows no caption.
//
// The site's state is the window's saveState() with the names of its panes,
// as ini text. Restoring checks the text, that it names exactly the site's
// panes and that the window accepts the docking data; damaged input raises
// ELayoutError and leaves the panes as they were.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "widgets/DockPanel.h"
#include "widgets/LayoutIni.h"

class QIODevice;
class QMainWindow;

class TDockSite : public QObject, public TLayoutIniStore<TDockSite> {
  Q_OBJECT

 public:
  explicit TDockSite(QMainWindow* Window);

  QMainWindow* Window() const { return FWindow; }

  // The central pane: not closable, movable or floatable, no caption.
  void SetCentralPanel(TDockPanel* Panel);
  TDockPanel* CentralPanel() const { return FCentral; }
  // Docks a pane at a side of the window (Qt::LeftDockWidgetArea, ...).
  void Dock(TDockPanel* Panel, Qt::DockWidgetArea Area);
  // Docks a pane as a tab onto another docked pane; false when Onto is not
  // a docked pane of the site (the central pane takes none).
  bool DockAsTab(TDockPanel* Panel, TDockPanel* Onto);
  QList<TDockPanel*> Panels() const;
  TDockPanel* FindPanel(const QString& Name) const;

  // True when the last restore was accepted and every pane still belongs
  // to the window (the central one as its central widget, the others
  // docked or floating there).
  bool AreDockPanelsValid() const;

  TLayoutIni LayoutOf() const;
  void ApplyLayout(const TLayoutIni& Layout);

 signals:
  void PanelClosed(TDockPanel* Panel);
  void PanelStateChanged(TDockPanel* Panel);

 private:
  void Adopt(TDockPanel* Panel);

  QMainWindow* FWindow;
  QPointer<TDockPanel> FCentral;
  QList<QPointer<TDockPanel>> FPanels;
  bool FCentralSet = false;
  bool FRestoreAccepted = true;
};
