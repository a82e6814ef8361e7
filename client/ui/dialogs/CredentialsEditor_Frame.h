// The editor of a network node's alternate credentials: user name, password
// and its confirmation, and the domain the name logs on to. It never holds
// a stored password: a node with credentials shows a placeholder in both
// password edits, and only a typed password goes out.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// The last of "/", "\" and "@" splits the name: at "@" the domain follows,
// otherwise it precedes, and a domain "." is "[MACHINE]". False without a
// delimiter.
bool SplitAccountName(const QString& AccountName, QString& Domain, QString& User);

// 20 characters of code 1.
QString CredentialsPasswordPlaceholder();

// What the editor keeps of the node it edits: never the node itself, which
// the server may delete while the editor is open.
struct TCredentialsNode {
  int ID = -1;
  int Kind = 0;  // 0 network, 1 group, 2 organisational unit, 3 machine
  QString MachineName;
  QString UserName;  // stored; empty for none
  // The machine's name, or the server entry name of the group the node is
  // or lies in; empty for none.
  QString DefaultDomain;
};

// A change to send: an empty UserName with UpdatePassword resets.
struct TCredentialsRequest {
  int NodeID = -1;
  QString UserName;
  bool UpdatePassword = false;
  QString Password;
};

class TCredentialsEditorFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TCredentialsEditorFrame(QWidget* Parent = nullptr);

  // Fills the edits for Node and marks the editor open.
  void Open(const TCredentialsNode& Node);
  bool IsOpen() const { return FOpen; }
  const TCredentialsNode& Node() const { return FNode; }

  // OK: checks the confirmation (a message box when it differs; the editor
  // stays open), sends what changed through CredentialsApplied and closes. Nothing
  // happens while the editor is not open.
  void ApplyCredentials();
  void CancelCredentials();
  // Refreshes the "Log on to" label from the user name.
  void UpdateLogonTo();
  // The help link drawn in Colour (a label's link takes the application's
  // link colour otherwise, whatever ground it stands on).
  void SetLinkColor(const QColor& Colour);

  // Whether the node is still there when the change is to be sent; a node
  // gone ends the request quietly.
  std::function<bool(int NodeID)> NodeExists;

  QLineEdit* edUserName;
  QLineEdit* edPassword;
  QLineEdit* edConfirmPassword;
  QLabel* lblLogonTo;
  QLabel* lblAnotherDomain;
  QAction* aiApplyCredentials;
  QAction* aiCancelCredentials;
  QPushButton* btnApply;
  QPushButton* btnCancel;

 signals:
  // What OK changed, for a node that is still there.
  void CredentialsApplied(const TCredentialsRequest& Request);
  // After OK or Cancel closed the editor.
  void Closed();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CloseEditor();

  TCredentialsNode FNode;
  bool FOpen = false;
};
