/*
 * Builds and runs the message box: a fixed-width dialog with an optional type icon, a word-wrapped
 * plain-text message and a right-aligned row of buttons made from a list of button kinds. Execute
 * sets the title, icon, buttons and text in that order, because the text's layout depends on
 * whether the icon is shown, then runs the dialog modally. Each button carries its modal result.
 * Esc and the close box end the dialog with the highest-ranked result among the buttons.
 * BeforeExecute, AfterExecute, ButtonCreated, SetupCustomButton and HelpButtonClick do nothing
 * here beyond returning the plain default.
 */
#include "MessageBox_Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "Exception_Unit.h"
#include "GraphicUtils_Unit.h"

namespace {

// The box is always 431 wide. 150 is the least height, and a long message raises it.
constexpr int FormWidth = 431;
constexpr int FormMinHeight = 150;
constexpr int IconPanelWidth = 57;
constexpr int BottomPanelHeight = 43;

struct TButtonKind {
  const char* Caption;
  TModalResult ModalResult;
  const char* Name;
};

// Indexed by TMsgBoxBtn.
constexpr TButtonKind ButtonKinds[] = {
    {"&Yes", mrYes, "btYes"},
    {"&No", mrNo, "btNo"},
    {"OK", mrOk, "btOK"},
    {"Cancel", mrCancel, "btCancel"},
    {"&Abort", mrAbort, "btAbort"},
    {"&Retry", mrRetry, "btRetry"},
    {"&Ignore", mrIgnore, "btIgnore"},
    {"&All", mrAll, "btAll"},
    {"N&o to All", mrNoToAll, "btNoToAll"},
    {"Yes to &All", mrYesToAll, "btYesToAll"},
    {"&Help", mrNone, "btHelp"},
    {"Default Custom Button Caption", mrNone, "btCustom"},
};

// Maps a button kind to its caption, result and name. A value outside the table throws rather than
// reading past it.
const TButtonKind& ButtonKind(TMsgBoxBtn Button) {
  auto Index = static_cast<int>(Button);
  if (Index < 0 || Index >= static_cast<int>(std::size(ButtonKinds))) throw Exception("Usupported button type");
  return ButtonKinds[Index];
}

// Which result Esc gives when several are on offer: Cancel before No before OK.
int EscapePriority(TModalResult Result) {
  // Among the buttons offered, Cancel outranks No and No outranks OK. Yes, Retry and the rest rank
  // 0, so under the strict comparison in UpdateEscapeResult they never replace the result already
  // held.
  switch (Result) {
    case mrCancel:
      return 3;
    case mrNo:
      return 2;
    case mrOk:
      return 1;
    default:
      return 0;
  }
}

// Strips the mnemonic marks for measuring and display. "&&" is parked as a control character so
// that a literal ampersand survives: "N&o to All" gives "No to All", and "R&&D" gives "R&D".
QString WithoutMnemonic(QString Caption) {
  return Caption.replace(QLatin1String("&&"), QLatin1String("\x01")).remove('&').replace('\x01', '&');
}

// An unknown type gives an empty name, which hides the icon column.
const char* TypeIconName(TMsgBoxType MsgType) {
  switch (MsgType) {
    case mbtInformation:
      return "BASEAPP_InfoMsg_32";
    case mbtConfirmation:
      return "BASEAPP_ConfirmationMsg_32";
    case mbtWarning:
      return "BASEAPP_WarningMsg_32";
    case mbtError:
      return "BASEAPP_ErrorMsg_32";
    default:
      return "";
  }
}

}  // namespace

QString GetMsgBoxButtonCaption(TMsgBoxBtn Button) { return QString::fromLatin1(ButtonKind(Button).Caption); }

TMessageBoxForm::TMessageBoxForm(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("MessageBoxForm");
  setProperty("messageBox", true);
  setFont(QFont("Microsoft Sans Serif", 8));

  pnlClient = new QWidget(this);
  pnlClient->setObjectName("pnlClient");
  auto* FormLayout = new QVBoxLayout(this);
  FormLayout->setContentsMargins(0, 0, 0, 0);
  FormLayout->addWidget(pnlClient);

  PanelData = new QWidget(pnlClient);
  PanelData->setObjectName("PanelData");
  pnlIcon = new QWidget(PanelData);
  pnlIcon->setObjectName("pnlIcon");
  pnlIcon->setFixedWidth(IconPanelWidth);
  imgMsgType = new QLabel(pnlIcon);
  imgMsgType->setObjectName("imgMsgType");
  imgMsgType->setGeometry(12, 12, 32, 32);
  PanelMessage = new QWidget(PanelData);
  PanelMessage->setObjectName("PanelMessage");
  auto* DataLayout = new QHBoxLayout(PanelData);
  DataLayout->setContentsMargins(0, 0, 0, 0);
  DataLayout->setSpacing(0);
  DataLayout->addWidget(pnlIcon);
  DataLayout->addWidget(PanelMessage, 1);

  PanelBottom = new QWidget(pnlClient);
  PanelBottom->setObjectName("PanelBottom");
  PanelBottom->setFixedHeight(BottomPanelHeight);
  auto* BottomLayout = new QHBoxLayout(PanelBottom);
  // The outer buttons keep 8 from the edges, neighbours 4 + 4 apart.
  BottomLayout->setContentsMargins(8, 8, 8, 8);
  BottomLayout->setSpacing(8);
  FLeftButtons = new QHBoxLayout;
  FLeftButtons->setSpacing(8);
  FRightButtons = new QHBoxLayout;
  FRightButtons->setSpacing(8);
  BottomLayout->addLayout(FLeftButtons);
  BottomLayout->addStretch(1);
  BottomLayout->addLayout(FRightButtons);

  auto* ClientLayout = new QVBoxLayout(pnlClient);
  ClientLayout->setContentsMargins(0, 0, 0, 0);
  ClientLayout->setSpacing(0);
  ClientLayout->addWidget(PanelData, 1);
  ClientLayout->addWidget(PanelBottom);

  // This is only a starting size; SetMessageText sets the final height once the text is known.
  setFixedSize(FormWidth, FormMinHeight);
}

TModalResult TMessageBoxForm::ShowMessageBox(const QString& Message, const QString& Caption, int DefaultButton,
                                             const TMsgBoxButtons& Buttons, const QString& IconResName) {
  // The form is built, run and destroyed inside the callable passed to RunOnMainThread, and that
  // callable's result is returned.
  return RunOnMainThread([&] {
    TMessageBoxForm Form(DefaultOwner());
    return Form.Execute(Message, Caption, DefaultButton, Buttons, IconResName);
  });
}

TModalResult TMessageBoxForm::ShowTypedMessageBox(const QString& Message, const QString& Caption,
                                                  int DefaultButton, const TMsgBoxButtons& Buttons,
                                                  TMsgBoxType MsgType) {
  return ShowMessageBox(Message, Caption, DefaultButton, Buttons, QString::fromLatin1(TypeIconName(MsgType)));
}

TModalResult TMessageBoxForm::Execute(const QString& Message, const QString& Caption, int DefaultButton,
                                      const TMsgBoxButtons& Buttons, const QString& IconResName) {
  bool CanShow = true;
  TModalResult Result = BeforeExecute(CanShow);
  // A hook can answer without the box ever showing. Here BeforeExecute lets it show and gives
  // mrNone.
  if (!CanShow) return Result;
  setWindowTitle(Caption);
  // The icon comes before the text because SetMessageText sizes the label from whether the icon
  // column is hidden.
  SetIcon(IconResName);
  CreateButtons(Buttons, DefaultButton);
  SetMessageText(Message);
  Result = exec();
  AfterExecute(Result);
  return Result;
}

QWidget* TMessageBoxForm::DefaultOwner() {
  // A running modal dialog owns the box so that the box stands over it. Otherwise the owner is the
  // active window, which may be null.
  if (QWidget* Modal = QApplication::activeModalWidget()) return Modal;
  return QApplication::activeWindow();
}

void TMessageBoxForm::HelpButtonClick(QObject*) {}

int TMessageBoxForm::GetButtonHeight() { return 25; }

int TMessageBoxForm::GetButtonWidth() { return 80; }

void TMessageBoxForm::SetupCustomButton(TButton*, int) {}

void TMessageBoxForm::ButtonCreated(TButton*, int) {}

TModalResult TMessageBoxForm::BeforeExecute(bool& CanShow) {
  CanShow = true;
  return mrNone;
}

void TMessageBoxForm::AfterExecute(TModalResult) {}

void TMessageBoxForm::SetIcon(const QString& IconResName) {
  pnlIcon->setVisible(!IconResName.isEmpty());
  if (!IconResName.isEmpty()) LoadImageFromResource(imgMsgType, IconResName);
  setProperty("messageIcon", IconResName);
}

void TMessageBoxForm::CreateButtons(const TMsgBoxButtons& Buttons, int DefaultButton) {
  int CustomIndex = 0;
  // Made from the last to the first, each placed left of the ones before,
  // so that the row reads in the given order.
  for (int Position = Buttons.size(); Position >= 1; --Position) {
    const TButtonKind& Kind = ButtonKind(Buttons[Position - 1]);
    auto* Button = new TButton(QString::fromLatin1(Kind.Caption), PanelBottom);
    Button->setObjectName(QString::fromLatin1(Kind.Name));
    Button->SetModalResult(Kind.ModalResult);
    FRightButtons->insertWidget(0, Button);
    // The loop runs backwards, so btCustom0 is the last custom button in Buttons, not the first.
    if (Buttons[Position - 1] == mbCustomButton) {
      Button->setObjectName(QStringLiteral("btCustom%1").arg(CustomIndex));
      SetupCustomButton(Button, CustomIndex++);
    }
    int CaptionWidth = GetTextWidth(font(), WithoutMnemonic(Button->text()));
    // The width is at least 80, or the caption's width plus 12 if that is larger: a 90-pixel
    // caption gives 102 by 25.
    Button->setFixedSize(std::max(GetButtonWidth(), CaptionWidth + 12), GetButtonHeight());
    // DefaultButton counts from 1 like Position, so 1 is the first button and 0 picks none.
    // ConfirmRemoval's 1 makes Yes the default.
    if (Position == DefaultButton) {
      // Focused when the box opens; Enter presses whichever button has the
      // focus (TButton), the default one where none has.
      FDefaultButton = Button;
      Button->setDefault(true);
    }
    if (Buttons[Position - 1] == mbHelp)
      connect(Button, &QPushButton::clicked, this, [this, Button] { HelpButtonClick(Button); });
    ButtonCreated(Button, Position);
    // Every button competes for the Esc result, custom and help ones included, though their mrNone
    // ranks 0.
    UpdateEscapeResult(Kind.ModalResult);
  }
  // This is the default button's caption without its mnemonic, or empty when no position matched.
  setProperty("messageDefault", FDefaultButton != nullptr ? WithoutMnemonic(FDefaultButton->text()) : QString());
}

void TMessageBoxForm::AlignButtonLeft(TButton* Button) {
  // The left group stays at the row's left edge, held there by the stretch between the two groups.
  FRightButtons->removeWidget(Button);
  FLeftButtons->addWidget(Button);
}

void TMessageBoxForm::UpdateEscapeResult(TModalResult Result) {
  if (EscapePriority(Result) > EscapePriority(FEscapeResult)) FEscapeResult = Result;
}

void TMessageBoxForm::SetMessageText(const QString& Message) {
  setProperty("messageText", Message);
  if (FMessageLabel == nullptr) {
    FMessageLabel = new QLabel(PanelMessage);
    FMessageLabel->setObjectName("lblMessage");
    FMessageLabel->setWordWrap(true);
    FMessageLabel->setTextFormat(Qt::PlainText);
  }
  // Texts break lines with "\n\r"; shown, the carriage return would open the
  // next line with a blank. The automation channel keeps the text as given.
  FMessageLabel->setText(QString(Message).remove(QLatin1Char('\r')));
  // isHidden is used rather than isVisible because the dialog is not shown yet, and isVisible
  // would be false for the icon column either way.
  bool IconShown = !pnlIcon->isHidden();
  int PanelWidth = width() - (IconShown ? pnlIcon->width() : 0);
  int LabelWidth = PanelWidth - 16;
  // With an icon, the label starts at the column's edge and is 431 - 57 - 16 = 358 wide. Without
  // one, it starts 8 in and is 415 wide, keeping 8 on each side.
  FMessageLabel->setGeometry(IconShown ? 0 : 8, 8, LabelWidth, FMessageLabel->heightForWidth(LabelWidth));
  // The height is the wrapped text plus the 43 of the button row and 16 of margin, and at least
  // 150: a text 120 high gives 179.
  setFixedSize(width(), std::max(FormMinHeight, FMessageLabel->height() + BottomPanelHeight + 16));
}

void TMessageBoxForm::ChangeHeight(int Delta) { setFixedSize(width(), height() + Delta); }

void TMessageBoxForm::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
      // Esc ends the box with the result that UpdateEscapeResult settled on, instead of QDialog's
      // reject.
      done(FEscapeResult);
      return;
    default:
      break;
  }
  QDialog::keyPressEvent(Event);
}

void TMessageBoxForm::closeEvent(QCloseEvent* Event) {
  // The close box answers Cancel, which the escape result replaces.
  if (isVisible()) done(FEscapeResult);
  Event->accept();
}

void TMessageBoxForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The focus is set after the base class's show handling, so the default button is the one
  // focused as the box opens.
  if (FDefaultButton != nullptr) FDefaultButton->setFocus();
}

bool ConfirmRemoval(const QString& IconResName, bool Multiple, const QString& PluralNoun,
                    const QString& SingularNoun) {
  // Multiple with "Users" and "User" gives the caption "Remove Multiple Users" and the message
  // "Are you sure you want to remove these Users?".
  QString Caption = Multiple ? QStringLiteral("Remove Multiple %1").arg(PluralNoun)
                             : QStringLiteral("Remove %1").arg(SingularNoun);
  QString Message = QStringLiteral("Are you sure you want to remove %1 %2?")
                        .arg(Multiple ? QStringLiteral("these") : QStringLiteral("this"),
                             Multiple ? PluralNoun : SingularNoun);
  // Yes is the default button, and any result but mrYes, Esc and the close box included, returns
  // false.
  return TMessageBoxForm::ShowMessageBox(Message, Caption, 1, {mbYes, mbNo}, IconResName) == mrYes;
}
