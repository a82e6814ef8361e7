// The client's one message box: an icon by the kind of message, a
// word-wrapped text and any row of buttons, with well-defined default and
// Esc behaviour. Every question and notice of the client goes through it.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QThread>

#include <exception>

#include "widgets/Button.h"

class QHBoxLayout;
class QLabel;
class QWidget;

// Fixed to int, so that any int a caller passes is a value of the type and
// the check for kinds outside the list below is well defined.
enum TMsgBoxBtn : int {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbCustomButton
};

enum TMsgBoxType { mbtNone, mbtInformation, mbtConfirmation, mbtWarning, mbtError };

using TMsgBoxButtons = QList<TMsgBoxBtn>;

// The caption of a button kind; raises "Usupported button type" for a value
// outside the enumeration.
QString GetMsgBoxButtonCaption(TMsgBoxBtn Button);

class TMessageBoxForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMessageBoxForm(QWidget* Owner = nullptr);

  // Creates a box, runs it and frees it. DefaultButton is the 1-based
  // position in Buttons of the button that gets the focus, 0 for none.
  // Called from another thread, the box runs on the main thread and the
  // caller waits for the answer.
  static TModalResult ShowMessageBox(const QString& Message, const QString& Caption, int DefaultButton,
                                     const TMsgBoxButtons& Buttons, const QString& IconResName);
  static TModalResult ShowTypedMessageBox(const QString& Message, const QString& Caption, int DefaultButton,
                                          const TMsgBoxButtons& Buttons, TMsgBoxType MsgType);

  TModalResult Execute(const QString& Message, const QString& Caption, int DefaultButton,
                       const TMsgBoxButtons& Buttons, const QString& IconResName);

  // The result Esc and the close box give: Cancel when there is a Cancel
  // button, else No, else OK.
  TModalResult EscapeResult() const { return FEscapeResult; }

 protected:
  virtual void HelpButtonClick(QObject* Sender);
  virtual int GetButtonHeight();
  virtual int GetButtonWidth();
  virtual void SetupCustomButton(TButton* Button, int CustomIndex);
  virtual void ButtonCreated(TButton* Button, int Index);
  virtual TModalResult BeforeExecute(bool& CanShow);
  virtual void AfterExecute(TModalResult ModalResult);

  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

  // The window a box belongs to: the open modal dialog, else the active window.
  static QWidget* DefaultOwner();

  // Runs Body on the main thread and hands back its result or its failure.
  template <typename TBody>
  static auto RunOnMainThread(TBody Body) -> decltype(Body()) {
    QCoreApplication* Application = QCoreApplication::instance();
    if (Application == nullptr || QThread::currentThread() == Application->thread()) return Body();
    decltype(Body()) Result{};
    std::exception_ptr Failure;
    QMetaObject::invokeMethod(
        Application,
        [&] {
          try {
            Result = Body();
          } catch (...) {
            Failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (Failure) std::rethrow_exception(Failure);
    return Result;
  }

  // Moves a button of the row to the left end, as the details toggle is.
  void AlignButtonLeft(TButton* Button);
  // Grows or shrinks the fixed-size form by Delta pixels of height.
  void ChangeHeight(int Delta);

  QWidget* pnlClient;
  QWidget* PanelData;
  QWidget* pnlIcon;
  QLabel* imgMsgType;
  QWidget* PanelMessage;
  QWidget* PanelBottom;

 private:
  void SetIcon(const QString& IconResName);
  void CreateButtons(const TMsgBoxButtons& Buttons, int DefaultButton);
  void SetMessageText(const QString& Message);
  void UpdateEscapeResult(TModalResult Result);

  TModalResult FEscapeResult = mrOk;
  TButton* FDefaultButton = nullptr;
  QHBoxLayout* FLeftButtons;
  QHBoxLayout* FRightButtons;
  QLabel* FMessageLabel = nullptr;
};

// Asks whether to remove the selected items: "Remove machine" / "Are you sure
// you want to remove this machine?", or the plural form when Multiple. True
// exactly when the answer is Yes.
bool ConfirmRemoval(const QString& IconResName, bool Multiple, const QString& PluralNoun,
                    const QString& SingularNoun);
