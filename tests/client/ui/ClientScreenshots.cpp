// Takes screenshots of the toolkit's windows on the X display it is given
// (tests/client/screenshots.sh starts a virtual one), under three themes:
// a message box with its details open, and a decorated dialog showing an
// error in its header; the credentials dialog after its user name was
// cleared; the test e-mail dialog after a message went to the loopback
// SMTP sink; the server account dialog; the About box and the licence
// agreement viewer; the help window at the Wake On LAN requirements, alone
// and opened over a running wizard (the whole screen).
//   client_ui_screenshots <output folder>
#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

#include "AppAbout_Form.h"
#include "Help_Form.h"
#include "CredentialsEditor_Frame.h"
#include "DialogTestSupport.h"
#include "EnterClientCredentials_Form.h"
#include "ScreenshotSupport.h"
#include "SelectServerAccount_Form.h"
#include "SendTestEmail_Form.h"
#include "SkinnedApplication.h"
#include "TBaseDecoratedDialog_Form.h"
#include "TBottomPanel_Frame.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TMessageBoxWithDetails_Form.h"
#include "TThreadsManager_Unit.h"
#include "TestWizard.h"
#include "ViewLicenseAgreement_Form.h"
#include "WindowUtils_Unit.h"
#include "Wizard_Form.h"
#include "widgets/Button.h"

namespace {

class TLayoutNameDialog : public TBaseDecoratedDialogForm {
 public:
  TLayoutNameDialog() {
    setWindowTitle("New Layout");
    auto* Label = new QLabel("Layout name:", pnlClient);
    auto* Edit = new QLineEdit(pnlClient);
    Edit->setObjectName("edtName");
    auto* Layout = new QVBoxLayout(pnlClient);
    Layout->addWidget(Label);
    Layout->addWidget(Edit);
    Layout->addStretch(1);
    resize(427, 190);
  }

 protected:
  void GetDialogDescription(QString& Text) override { Text = "Enter the name under which the layout is saved."; }
  void GetDialogTitle(QString& Text) override { Text = "Save Layout As"; }
  void GetDialogLogo(QString& ResName) override { ResName = "PRODUCT_LOGO_48"; }
};

// Waits for the window's first paint, then saves what the screen shows of it.
bool Grab(QWidget* Window, const QString& File) {
  if (!QTest::qWaitForWindowExposed(Window)) return false;
  QTest::qWait(300);
  QPixmap Shot = Window->screen()->grabWindow(Window->winId());
  QImageWriter Writer(File, "png");
  bool Saved = !Shot.isNull() && Writer.write(Shot.toImage());
  if (Saved)
    std::printf("%s\n", qPrintable(File));
  else
    std::fprintf(stderr, "%s: not saved: %s\n", qPrintable(File), qPrintable(Writer.errorString()));
  return Saved && shots::WriteState(Window, File);
}

bool ShootMessageBox(const QString& File) {
  bool Saved = false;
  test::OnModal Watch([&](QWidget* Box) {
    if (auto* Toggle = Box->findChild<QPushButton*>("btDetails")) Toggle->click();
    Saved = Grab(Box, File);
    Box->close();
  });
  QStringList Details{"WS-ACCOUNTS: The network path was not found.",
                      "WS-LOBBY: Access is denied.",
                      "SRV-PRINT: The RPC server is unavailable."};
  TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(
      "The task could not be run on 3 of 12 machines. The other machines ran it successfully.", "Run Task",
      &Details, 1, {mbOK}, "BASEAPP_ErrorMsg_32");
  return Saved;
}

bool ShootDialog(const QString& File) {
  TLayoutNameDialog Dialog;
  bool Saved = false;
  test::OnModal Watch([&](QWidget*) {
    Dialog.DialogDecorator->ShowMessage("The layout name must not be empty.", dmkError);
    Dialog.BottomPanel->btOk->setEnabled(false);
    Saved = Grab(&Dialog, File);
    Dialog.close();
  });
  Dialog.exec();
  return Saved;
}

// The user name typed and cleared again: the header shows the error the
// dialog's own validation gives, and OK is disabled.
bool ShootCredentials(const QString& File) {
  bool Saved = false;
  test::OnModal Watch([&](QWidget* Modal) {
    auto* Form = qobject_cast<TEnterClientCredentialsForm*>(Modal);
    if (!Form) return;
    Form->edUserName->setText("ADMIN\\alice");
    Form->edUserName->clear();
    Form->edPassword->setText("secret");
    Saved = Grab(Form, File);
    Form->reject();
  });
  QString User = "ADMIN\\alice", Password;
  bool Save = false;
  TEnterClientCredentialsForm::AskCredentials("PC11", User, Password, Save);
  return Saved;
}

// The test message sent to the sink on 127.0.0.1; the dialog once it
// reports the success.
bool ShootTestEmail(const QString& File) {
  QTemporaryDir Folder;
  QProcess Sink;
  Sink.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(SMTP_SINK), QStringLiteral("--record"), Folder.filePath(QStringLiteral("record.json"))});
  if (!Sink.waitForReadyRead(60000)) return false;
  const QByteArray Line = Sink.readLine().trimmed();
  if (!Line.startsWith("port=")) return false;
  RegisterRunnableExecuterClass<TClientRunnableExecuter>();
  TThreadsManager::CreateThreadsManager();
  bool Saved = false;
  test::OnModal Watch([&](QWidget* Modal) {
    auto* Form = qobject_cast<TSendTestEmailForm*>(Modal);
    if (!Form) return;
    if (QTest::qWaitFor([&] { return Form->CloseAction()->isEnabled(); }, 30000)) Saved = Grab(Form, File);
    Form->CloseAction()->trigger();
  });
  TSendTestEmailForm::SendTestEmail(QStringLiteral("127.0.0.1"), Line.mid(5).toInt(), 0, false, QString(), QString(),
                                    QStringLiteral("admin@example.test"), QString(), QStringLiteral("Ops"), 0);
  Sink.kill();
  Sink.waitForFinished(10000);
  TThreadsManager::FreeThreadsManager();
  return Saved;
}

// The server account dialog with an account and its password typed.
bool ShootServerAccount(const QString& File) {
  bool Saved = false;
  test::OnModal Watch([&](QWidget* Modal) {
    auto* Form = qobject_cast<TSelectServerAccountForm*>(Modal);
    if (!Form) return;
    Form->edUserName->setText("ADMIN\\alice");
    Form->edUserPassword->setText("secret");
    Saved = Grab(Form, File);
    Form->reject();
  });
  QString User, Password;
  TSelectServerAccountForm::Execute(User, Password);
  return Saved;
}

}  // namespace

// The test wizard on its start page, and on its name page with the name
// typed and cleared again (the error in the page's header).
bool ShootWizard(const QString& StartFile, const QString& NameFile) {
  TWizardForm Form(QStringLiteral("Test Wizard"), std::make_unique<test::TestWizardController>());
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form) || !QTest::qWaitFor([&] { return Form.CurrentPage != nullptr; }, 5000))
    return false;
  bool Saved = Grab(&Form, StartFile);
  Form.Next();
  auto* Name = Form.findChild<QLineEdit*>(QStringLiteral("edName"));
  if (!Name) return false;
  Name->setText(QStringLiteral("x"));
  Name->clear();
  Saved = Grab(&Form, NameFile) && Saved;
  Form.Cancel();
  return Saved;
}

// The alternate-credentials editor open on a machine that has credentials:
// the placeholder in both password edits and the domain it logs on to.
bool ShootCredentialsEditor(const QString& File) {
  TCredentialsEditorFrame Editor;
  Editor.setWindowTitle(QStringLiteral("Credentials"));
  TCredentialsNode Node;
  Node.ID = 11;
  Node.Kind = 3;
  Node.MachineName = QStringLiteral("PC11");
  Node.DefaultDomain = QStringLiteral("PC11");
  Node.UserName = QStringLiteral("WORKGROUP\\admin");
  Editor.Open(Node);
  Editor.resize(320, Editor.sizeHint().height());
  Editor.show();
  return Grab(&Editor, File);
}

// The About box with its software panel, and the licence agreement viewer.
bool ShootAbout(const QString& AboutFile, const QString& LicenseFile) {
  CreateAboutForm();
  AboutForm()->show();
  bool Saved = Grab(AboutForm(), AboutFile);
  AboutForm()->hide();
  FreeAboutForm();
  TViewLicenseAgreement Viewer(QStringLiteral(EULA_RTF));
  Viewer.show();
  return Grab(&Viewer, LicenseFile) && Saved;
}

// The help window, opened at the topic of the Wake On LAN wizard's link.
bool ShootHelp(const QString& File) {
  THelpForm* Form = THelpForm::ShowTopic(QStringLiteral(DUSKLANE_BIN_DIR "/Help"), 392);
  const bool Saved = Grab(Form, File);
  delete Form;
  return Saved;
}

// The help window opened from a modal wizard over a main window: the screen,
// on which the help stands in front of the wizard.
bool ShootHelpOverWizard(const QString& File) {
  QWidget Main;
  Main.setWindowTitle(QStringLiteral("Dusklane"));
  Main.setGeometry(40, 40, 1100, 700);
  Main.show();
  SetMainForm(&Main);
  TWizardForm Form(QStringLiteral("Test Wizard"), std::make_unique<test::TestWizardController>());
  bool Saved = false;
  test::OnModal Act([&](QWidget*) {
    if (!QTest::qWaitFor([&] { return Form.CurrentPage != nullptr; }, 5000)) return Form.Cancel();
    THelpForm* Help = THelpForm::ShowTopic(QStringLiteral(DUSKLANE_BIN_DIR "/Help"), 392);
    Help->setGeometry(Form.geometry().translated(260, 160).adjusted(0, 0, 80, 40));
    if (QTest::qWaitForWindowExposed(Help)) {
      QTest::qWait(300);
      QPixmap Shot = Help->screen()->grabWindow(0);
      Saved = !Shot.isNull() && QImageWriter(File, "png").write(Shot.toImage());
      std::printf("%s\n", qPrintable(File));
    }
    Form.Cancel();
  });
  Form.exec();
  delete THelpForm::Instance();
  SetMainForm(nullptr);
  return Saved;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_ui_screenshots <output folder>\n");
    return 2;
  }
  QApplication Application(argc, argv);
  // Made absolute before the application object, which may change the
  // current folder.
  QString Folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  test::SkinnedApplication Skinned(DUSKLANE_BIN_DIR);
  bool Ok = true;
  for (const QString& Theme : {QStringLiteral("Office2010Blue"), QStringLiteral("Blue"), QStringLiteral("Darkroom"),
                               QStringLiteral("Office2010Black")}) {
    SkinManager()->SetActiveSkin(Theme);
    if (SkinManager()->GetActiveSkinName() != Theme) {
      std::fprintf(stderr, "theme %s is not available\n", qPrintable(Theme));
      Ok = false;
      continue;
    }
    Ok = ShootMessageBox(QStringLiteral("%1/client-messagebox-details-%2.png").arg(Folder, Theme)) && Ok;
    Ok = ShootDialog(QStringLiteral("%1/client-dialog-error-%2.png").arg(Folder, Theme)) && Ok;
  }
  SkinManager()->SetActiveSkin(QStringLiteral("Office2010Blue"));
  Ok = ShootCredentials(QStringLiteral("%1/client-credentials-error.png").arg(Folder)) && Ok;
  Ok = ShootTestEmail(QStringLiteral("%1/client-test-email-sent.png").arg(Folder)) && Ok;
  Ok = ShootServerAccount(QStringLiteral("%1/client-server-account.png").arg(Folder)) && Ok;
  Ok = ShootCredentialsEditor(QStringLiteral("%1/client-credentials-editor.png").arg(Folder)) && Ok;
  Ok = ShootWizard(QStringLiteral("%1/client-wizard-start.png").arg(Folder),
                   QStringLiteral("%1/client-wizard-name-error.png").arg(Folder)) &&
       Ok;
  Ok = ShootAbout(QStringLiteral("%1/client-about.png").arg(Folder),
                  QStringLiteral("%1/client-license-agreement.png").arg(Folder)) &&
       Ok;
  Ok = ShootHelp(QStringLiteral("%1/client-help.png").arg(Folder)) && Ok;
  Ok = ShootHelpOverWizard(QStringLiteral("%1/client-help-over-wizard.png").arg(Folder)) && Ok;
  return Ok ? 0 : 1;
}
