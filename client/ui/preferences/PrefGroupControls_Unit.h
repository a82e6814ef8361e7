// Controls and small helpers the preference group frames share: values of a
// group's parameters (current or default), spin edits without buttons,
// dotted IPv4 edits that complete themselves on leaving, labelled rows, and
// the colour list of the scheduling area.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QRadioButton;
class QSpinBox;
class QWidget;
class TBasePreferenceGroup;
class TBasePreferenceGroupUIFrame;
class TButtonEdit;
class TValidationManager;
class TPrefValue;

// The parameter's default value with Defaults, else its current value.
const TPrefValue& PrefValue(const TBasePreferenceGroup* Group, const QString& Name, bool Defaults);
void SetPrefInteger(TBasePreferenceGroup* Group, const QString& Name, int Value);

// A spin edit that clamps typed numbers into Min..Max; without buttons
// unless Buttons.
QSpinBox* CreateSpinEdit(QWidget* Parent, const char* Name, int Min, int Max, bool Buttons = false);
// The edit's number, with text still being typed taken in first.
int SpinValue(QSpinBox* Edit);
QCheckBox* CreateCheckBox(QWidget* Parent, const char* Name, const QString& Caption);
QRadioButton* CreateRadioButton(QWidget* Parent, const char* Name, const QString& Caption);
QLineEdit* CreateEdit(QWidget* Parent, const char* Name, int MaxLength);
QComboBox* CreateDropDownList(QWidget* Parent, const char* Name, const QStringList& Items);
// A label for Buddy, named after it with "lbl" in front of its name.
QLabel* CreateLabel(QWidget* Parent, const QString& Caption, QWidget* Buddy = nullptr);
// A 16-pixel picture of the program's resources.
QLabel* CreatePicture(QWidget* Parent, const char* Name, const QString& ResName);
// A word-wrapped text label.
QLabel* CreateTextLabel(QWidget* Parent, const char* Name);
// A link-style label: a flat button with an underlined caption and the hand
// cursor, so that keys and the automation channel press it like any button.
class TLinkLabel : public QPushButton {
  Q_OBJECT

 public:
  TLinkLabel(const QString& Caption, QWidget* Parent);
  // The skin's hyperlink colour, where it reads on the label's background.
  void ApplyHyperLinkColor();
};
TLinkLabel* CreateLinkLabel(QWidget* Parent, const char* Name, const QString& Caption);

// A folder edit of at most 255 characters with an ellipsis button that
// browses for a folder. Its validator, named DisplayName, wants a text that
// is an absolute local path: a drive path alone for a folder of the control
// server (ServerFolder), else a POSIX path too. HeldFolder, when given,
// answers the folder already stored, which passes unchanged in any form.
// Every change of the text validates it.
TButtonEdit* CreateFolderEdit(QWidget* Parent, const char* Name, const QString& DisplayName,
                              TValidationManager* Manager, TBasePreferenceGroupUIFrame* Frame, bool ServerFolder,
                              std::function<QString()> HeldFolder = {});

// Dotted IPv4 text as the WOL edits complete it: empty text becomes
// "0.0.0.0"; otherwise one trailing "." goes and ".0" is added for each
// missing dot. A text that already has three dots stays as it is.
QString CompleteIPv4Text(const QString& Text);
// The check of one part: one or two digits, 1 and two digits, 2 with 0-4
// and a digit, or 25 with 0-5.
bool IsIPv4Text(const QString& Text);

// A line edit that takes only dotted IPv4 text; leaving it with text that
// is not a whole address completes it (CompleteIPv4Text).
class TIPv4Edit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TIPv4Edit(QWidget* Parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* Event) override;
};

// The colours of the scheduling area, as swatches without names; its value
// is the colour as a 0x00BBGGRR integer.
class TColorComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorComboBox(QWidget* Parent = nullptr);
  void AddColor(int Value);
  // Selects the item of that colour; none when the list lacks it.
  void SetColorValue(int Value);
  // -1 without a selection.
  int ColorValue() const;
};
