// "Create New Layout": the name of a new window layout and the existing
// layout it is copied from. OK is enabled only for a name that is not empty
// and, without its surrounding blanks, not the name of an existing layout
// in any case.
#pragma once

#include <QStringList>

#include "TBaseDecoratedDialog_Form.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TEnterLayoutForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  // Keeps its own copy of the names.
  TEnterLayoutForm(QWidget* Owner, const QStringList& LayoutNames);

  // Fills the base list and proposes a name (see AskLayoutName).
  void Prepare(const QString& BaseLayoutName, const QString& LayoutName);

  // Shows the dialog; on OK LayoutName is the typed name without its
  // surrounding blanks and BaseLayoutName the chosen base, otherwise both
  // stay. The modal result (mrOk = 1).
  static int AskLayoutName(QWidget* Owner, const QStringList& LayoutNames, QString& BaseLayoutName,
                           QString& LayoutName);

  QComboBox* cbSelectBaseLayout;
  QLineEdit* edLayoutName;

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
  QLineEdit* OpeningField() override { return edLayoutName; }

 private:
  const QStringList FLayoutNames;
  QLabel* lbSelectBaseLayout;
  QLabel* lbEnterLayoutName;
};

// The first of Base, Base1, Base2... that is not one of Names (without
// regard to case).
QString ProposeLayoutName(const QString& Base, const QStringList& Names);
