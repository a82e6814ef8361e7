/*
 * Builds the small widgets the preference frames lay out, and reads or writes a group's parameters
 * by name. Each widget is created with its parent and given an object name. Spin edits report
 * their value only once typing ends, so SpinValue parses any pending text before reading. The
 * folder edit registers its validators with the validation manager and revalidates through the
 * frame on every text change. The IPv4 edit accepts partial addresses while typing and fills in
 * the missing parts when it loses focus. The colour list keeps each colour integer as item data
 * behind a drawn swatch.
 */
#include "PrefGroupControls_Unit.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <memory>

#include "FSValidators_Unit.h"
#include "GraphicUtils_Unit.h"
#include "SkinUtils_Unit.h"
#include "TBasePreferenceGroupUI_Frame.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TValidationManager_Unit.h"
#include "widgets/BrowseForFolder.h"
#include "widgets/ButtonEdit.h"

namespace {

// One dotted part, 0 to 255; the bare one- or two-digit form also lets a leading zero such as "07"
// pass.
const QString kIPv4Part = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[0-9]{1,2})");

}  // namespace

const TPrefValue& PrefValue(const TBasePreferenceGroup* Group, const QString& Name, bool Defaults) {
  const TPrefParameter* parameter = Group->GetParameter(Name);
  return Defaults ? parameter->GetDefault() : parameter->GetCurrent();
}

void SetPrefInteger(TBasePreferenceGroup* Group, const QString& Name, int Value) {
  Group->GetParameter(Name)->SetAsInteger(Value);
}

QSpinBox* CreateSpinEdit(QWidget* Parent, const char* Name, int Min, int Max, bool Buttons) {
  auto* edit = new QSpinBox(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setRange(Min, Max);
  // A typed number outside Min..Max becomes the nearer bound instead of being rejected, e.g. 500
  // in 1..100 becomes 100.
  edit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  // valueChanged fires only on Enter or focus loss, not on each keystroke, so value() can lag
  // behind the text shown.
  edit->setKeyboardTracking(false);
  if (!Buttons) edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
  return edit;
}

int SpinValue(QSpinBox* Edit) {
  // Needed because keyboard tracking is off: this parses the text still being typed, clamped into
  // range, before value() is read.
  Edit->interpretText();
  return Edit->value();
}

QCheckBox* CreateCheckBox(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* box = new QCheckBox(Caption, Parent);
  box->setObjectName(QString::fromLatin1(Name));
  return box;
}

QRadioButton* CreateRadioButton(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* button = new QRadioButton(Caption, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  return button;
}

QLineEdit* CreateEdit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setMaxLength(MaxLength);
  return edit;
}

QComboBox* CreateDropDownList(QWidget* Parent, const char* Name, const QStringList& Items) {
  auto* list = new QComboBox(Parent);
  list->setObjectName(QString::fromLatin1(Name));
  list->setEditable(false);
  list->addItems(Items);
  return list;
}

QLabel* CreateLabel(QWidget* Parent, const QString& Caption, QWidget* Buddy) {
  auto* label = new QLabel(Caption, Parent);
  label->setTextFormat(Qt::PlainText);
  if (Buddy) {
    QString name = Buddy->objectName();
    for (const char* prefix : {"ed", "se", "cb", "tb"})
      if (name.startsWith(QLatin1String(prefix))) name = name.mid(2);
    label->setObjectName(QStringLiteral("lbl") + name);
    label->setBuddy(Buddy);
  }
  return label;
}

QLabel* CreatePicture(QWidget* Parent, const char* Name, const QString& ResName) {
  auto* picture = new QLabel(Parent);
  picture->setObjectName(QString::fromLatin1(Name));
  picture->setFixedSize(16, 16);
  LoadImageFromResource(picture, ResName);
  return picture;
}

QLabel* CreateTextLabel(QWidget* Parent, const char* Name) {
  auto* label = new QLabel(Parent);
  label->setObjectName(QString::fromLatin1(Name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

TLinkLabel::TLinkLabel(const QString& Caption, QWidget* Parent) : QPushButton(Caption, Parent) {
  setFlat(true);
  // Return follows the link while it has the focus.
  setAutoDefault(true);
  setCursor(Qt::PointingHandCursor);
  // Removes the button frame and padding so that only the caption shows, aligned like label text.
  setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; text-align: left; }"));
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void TLinkLabel::ApplyHyperLinkColor() {
  // The skin's link colour is chosen for its content; on a frame of another
  // shade (a dark frame's preference page) the palette's link colour, or
  // failing that its text colour, reads instead. A disabled label keeps the
  // palette's disabled colour.
  const QColor colour = ReadableLinkColor(this);
  // An invalid colour leaves the palette as it is.
  if (!colour.isValid()) return;
  QPalette linkPalette = palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    linkPalette.setColor(group, QPalette::ButtonText, colour);
  setPalette(linkPalette);
}

TLinkLabel* CreateLinkLabel(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* label = new TLinkLabel(Caption, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  return label;
}

TButtonEdit* CreateFolderEdit(QWidget* Parent, const char* Name, const QString& DisplayName,
                              TValidationManager* Manager, TBasePreferenceGroupUIFrame* Frame, bool ServerFolder,
                              std::function<QString()> HeldFolder) {
  auto* edit = new TButtonEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->Edit()->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Text"));
  edit->Edit()->setMaxLength(255);
  edit->AddButton(TEditButton{});
  // The current text is handed to the folder browser, and it is replaced only when the browser
  // returns true.
  edit->OnButtonClick = [edit](int) {
    QString path = edit->Text();
    if (BrowseForFolder(edit->window(), path, true)) edit->SetText(path);
  };
  auto validator = std::make_unique<TcxTextEditObjectValidator>(edit, DisplayName);
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  validator->AddValidator(std::make_unique<TFSPathValidator>(false, !ServerFolder, std::move(HeldFolder)));
  // The manager takes ownership of the validator together with its two checks.
  Manager->AddValidator(std::move(validator));
  // Frame is the connection's context, so the connection is dropped when the frame is destroyed.
  QObject::connect(edit->Edit(), &QLineEdit::textChanged, Frame, [Frame, edit] { Frame->Validate(edit); });
  return edit;
}

bool IsIPv4Text(const QString& Text) {
  static const QRegularExpression address(QStringLiteral("^%1(\\.%1){3}$").arg(kIPv4Part));
  return address.match(Text).hasMatch();
}

QString CompleteIPv4Text(const QString& Text) {
  if (Text.isEmpty()) return QStringLiteral("0.0.0.0");
  QString result = Text;
  if (result.endsWith(QLatin1Char('.'))) result.chop(1);
  for (qsizetype dots = result.count(QLatin1Char('.')); dots < 3; ++dots) result += QStringLiteral(".0");
  return result;
}

TIPv4Edit::TIPv4Edit(QWidget* Parent) : QLineEdit(Parent) {
  // Parts may still be incomplete while typing; leaving completes them.
  setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("%1?(\\.%1?){0,3}").arg(kIPv4Part)), this));
  setMaxLength(15);
}

void TIPv4Edit::focusOutEvent(QFocusEvent* Event) {
  // A complete address is left alone; only partial text is filled in and announced through
  // editingFinished before the base handler runs.
  if (!IsIPv4Text(text())) {
    setText(CompleteIPv4Text(text()));
    emit editingFinished();
  }
  QLineEdit::focusOutEvent(Event);
}

TColorComboBox::TColorComboBox(QWidget* Parent) : QComboBox(Parent) { setEditable(false); }

void TColorComboBox::AddColor(int Value) {
  QPixmap swatch(28, 12);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.setPen(Qt::black);
  // 0x00BBGGRR
  painter.setBrush(QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF));
  // A one-pixel pen draws one pixel past the rect on the right and bottom, so shrinking it by one
  // keeps the black outline inside the 28x12 pixmap.
  painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
  painter.end();
  setIconSize(swatch.size());
  // With empty text the list shows only swatches; Value is kept as item data, which findData and
  // currentData use.
  addItem(QIcon(swatch), QString(), Value);
}

// findData gives -1 for a colour not in the list, and index -1 clears the selection.
void TColorComboBox::SetColorValue(int Value) { setCurrentIndex(findData(Value)); }

int TColorComboBox::ColorValue() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }
