/*
 * Each server-control command keeps one order: it shows progress, then refuses while the server's
 * desktop window exists. It then either calls a function exported by Ostrik.dll or, when elevation
 * is required, runs Pellmire.exe hidden with the command's arguments and at most one line on
 * standard input. A non-zero result becomes an error result carrying the command's failure text.
 * The install reads its account from a provider, which in the composites here is the
 * account-question command placed before it. The composites fix their disconnect and reconnect
 * children when they are built, and each child runs only after the one before it succeeded.
 */
#include "ServerControlCommands_Unit.h"

#include <string.h>

#include <QByteArray>

#include <functional>

#include "GraphicUtils_Unit.h"
#include "SelectServerAccount_Form.h"
#include "TBaseApplication_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TServerConnectCommand_Unit.h"
#include "TServerDisconnectCommand_Unit.h"
#include "win/KnownFolders.h"
#include "win/Messages.h"
#include "win/Modules.h"
#include "win/Pipes.h"
#include "win/Processes.h"
#include "win/ShowCommand.h"
#include "win/WinError.h"

namespace {

// The product name put into every user-facing message here.
const QString kProduct = QStringLiteral("Dusklane");

// Null when there is no application object; every caller checks for that.
TCOMOstrik* Controller() {
  TDusklaneApplication* App = DusklaneApplication();
  return App ? App->Controller.get() : nullptr;
}

// A file of the client's own folder, by its absolute path.
QString ClientFile(const QString& Name) {
  QString Folder;
  // ApplicationFolder is joined to Name as it stands, so it is expected to end in a separator.
  if (TBaseApplication* App = Application()) Folder = App->ApplicationFolder;
  if (Folder.isEmpty()) {
    Folder = QString::fromStdU16String(HostPathToDisplay(ProgramFilePath().parent_path()));
    // The fallback adds a separator in the style of the path's first character, '/' for a path
    // that starts with one and '\' otherwise.
    Folder += Folder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
  }
  return Folder + Name;
}

// The server's desktop mode is recognized only by a top-level window of this class.
bool ServerRunsAsDesktopProgram() { return FindWindowW(u"TControlServerUI", nullptr) != nullptr; }

// Calls one of Ostrik.dll's functions, loaded from the client's folder and
// bound by name; a library or function that is missing answers its error.
template <typename TFunction, typename... TArgs>
DWORD CallOstrik(const char* Name, TArgs... Args) {
  // The library is loaded and freed on each call, so no handle stays open between commands; a
  // failed load answers GetLastError.
  HMODULE Library = LoadLibraryW(ClientFile(QStringLiteral("Ostrik.dll")).toStdU16String().c_str());
  if (!Library) return GetLastError();
  DWORD Result;
  // The cast is not checked, so TFunction must match the export's real signature and calling
  // convention.
  if (FARPROC Function = GetProcAddress(Library, Name))
    Result = reinterpret_cast<TFunction>(Function)(Args...);
  else
    Result = GetLastError();
  FreeLibrary(Library);
  return Result;
}

using TControlFunction = DWORD (*)();
using TInstallFunction = DWORD (*)(const char16_t*, const char16_t*, const char16_t*);

// Runs Pellmire.exe of the client's folder hidden with "server" and
// Arguments, hands it the line GetInput gives (asked for only once it
// runs) on its standard input and waits for it to end. Answers 0 with its
// exit code in ExitCode, or the error that kept it from starting.
DWORD RunAdminHelper(const QString& Arguments, const std::function<void(QString&)>& GetInput, DWORD& ExitCode) {
  const std::u16string Program = ClientFile(QStringLiteral("Pellmire.exe")).toStdU16String();
  // The command line repeats the program name as its first word, e.g. "Pellmire.exe server -start"
  // for the start command.
  std::u16string CommandLine = (QStringLiteral("Pellmire.exe server ") + Arguments).toStdU16String();
  HANDLE InputRead = nullptr, InputWrite = nullptr;
  if (!CreatePipe(&InputRead, &InputWrite, nullptr, 0)) return GetLastError();
  STARTUPINFOW Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  Startup.wShowWindow = SW_HIDE;
  Startup.hStdInput = InputRead;
  PROCESS_INFORMATION Info;
  const BOOL Started = CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &Startup, &Info);
  // The start error is read at once, before CloseHandle can change the thread's last error.
  const DWORD StartError = Started ? 0 : GetLastError();
  // The parent gives up its read end right after the start attempt; only the write end stays with
  // this process.
  CloseHandle(InputRead);
  QString Input;
  // GetInput is called only when the helper started, so no password is asked for when the helper
  // did not run.
  if (Started) GetInput(Input);
  if (!Input.isEmpty()) {
    // Example: a password "pw" is sent as the three bytes "pw\n".
    QByteArray Line = Input.toUtf8();
    Line.append('\n');
    DWORD Written = 0;
    // A helper that ended without reading leaves the line unread; its exit
    // code tells what happened.
    WriteFile(InputWrite, Line.constData(), static_cast<DWORD>(Line.size()), &Written, nullptr);
    // The UTF-8 copy of the line is wiped once it is written.
    explicit_bzero(Line.data(), static_cast<size_t>(Line.size()));
  }
  // Closing the write end gives the helper end of input, also when no line was sent.
  CloseHandle(InputWrite);
  if (!Started) return StartError;
  // Waits without a time limit; ExitCode is filled only when the process started and its exit code
  // could be read.
  WaitForSingleObject(Info.hProcess, INFINITE);
  DWORD Error = 0;
  if (!GetExitCodeProcess(Info.hProcess, &ExitCode)) Error = GetLastError();
  CloseHandle(Info.hProcess);
  CloseHandle(Info.hThread);
  return Error;
}

// The user as one argument, quoted whatever it holds.
QString QuotedArgument(const QString& Text) {
  return QString::fromStdU16String(QuoteArgument(Text.toStdU16String(), true));
}

}  // namespace

// --- TAbstractServerControlCommand ---

TAbstractServerControlCommand::TAbstractServerControlCommand(const QString& Name) : TAbstractCommand(Name) {
  VisibleProgress = true;
  // BeginServerControl happens only when a controller exists, and FControlCounted records it, so
  // each EndServerControl matches an earlier Begin.
  if (TCOMOstrik* Control = Controller()) {
    Control->BeginServerControl();
    FControlCounted = true;
  }
}

TAbstractServerControlCommand::~TAbstractServerControlCommand() {
  if (!FControlCounted) return;
  if (TCOMOstrik* Control = Controller()) Control->EndServerControl();
}

TCMDResult* TAbstractServerControlCommand::DoExecute() {
  SetProgress(QStringLiteral("Initializing..."), 10);
  // Checked before any call or elevation, so nothing is attempted against a server running as a
  // desktop program.
  if (ServerRunsAsDesktopProgram())
    return CreateCmdResult(crcError, QStringLiteral("Operation was failed. %1 server is executed in UI mode. Operation "
                                                    "can be successfully executed only if %1 server is executed in "
                                                    "service mode.")
                                         .arg(kProduct));
  QString Text;
  GetProgressText(Text);
  SetProgress(Text, 30);
  DWORD Code = 0;
  // On the elevated path a non-zero return means the helper never ran; the helper's exit code
  // lands in Code, as the direct call's result does, and both paths meet at the check below.
  if (IsElevationRequired()) {
    QString Arguments;
    GetAdminArguments(Arguments);
    const DWORD StartError = RunAdminHelper(Arguments, [this](QString& Input) { GetAdminInput(Input); }, Code);
    if (StartError != 0)
      return CreateCmdResultSysError(
          crcError, QStringLiteral("Could not perform the operation 'as an Administrator' in elevated privilege mode."),
          StartError);
  } else {
    Code = DoServerControl();
  }
  if (Code == 0) return CmdResultSuccess;
  QString Failure;
  GetFailureText(Failure);
  // The code is reported as a system error together with the command's failure text.
  return CreateCmdResultSysError(crcError, Failure, Code);
}

// --- TServerInstallCommand ---

TServerInstallCommand::TServerInstallCommand(IServerCredentialsProvider* CredentialsProvider, bool StartAfterInstall,
                                             bool Reinstall)
    : TAbstractServerControlCommand(Reinstall ? QStringLiteral("Reinstall Server") : QStringLiteral("Install Server")),
      CredentialsProvider(CredentialsProvider),
      StartAfterInstall(StartAfterInstall),
      Reinstall(Reinstall) {}

DWORD TServerInstallCommand::DoServerControl() {
  // A reinstall first uninstalls; a non-zero code from that ends the step before any install.
  if (Reinstall)
    if (const DWORD Code = CallOstrik<TControlFunction>("UninstallControlServer")) return Code;
  const std::u16string Path = ClientFile(QStringLiteral("Tarnhub.exe")).toStdU16String();
  QString User, Password;
  // The account is read at run time, after the account question has run and filled it.
  CredentialsProvider->GetCredentials(User, Password);
  DWORD Code;
  // With a user, the password is passed and its UTF-16 copy wiped afterwards; with no user, both
  // pointers are null, which means Local System.
  if (!User.isEmpty()) {
    const std::u16string UserText = User.toStdU16String();
    std::u16string PasswordText = Password.toStdU16String();
    Code = CallOstrik<TInstallFunction>("InstallControlServerW", Path.c_str(), UserText.c_str(), PasswordText.c_str());
    explicit_bzero(PasswordText.data(), PasswordText.size() * sizeof(char16_t));
  } else {
    Code = CallOstrik<TInstallFunction>("InstallControlServerW", Path.c_str(), static_cast<const char16_t*>(nullptr),
                                        static_cast<const char16_t*>(nullptr));
  }
  // The start runs only when the install returned 0, and its code becomes the result.
  if (Code == 0 && StartAfterInstall) Code = CallOstrik<TControlFunction>("StartControlServer");
  return Code;
}

void TServerInstallCommand::GetAdminArguments(QString& Text) {
  // Example: a reinstall for user svc with a start gives "-reinstall -c" followed by the quoted
  // svc and then "-start"; the password never appears here.
  Text = Reinstall ? QStringLiteral("-reinstall") : QStringLiteral("-install");
  QString User, Password;
  CredentialsProvider->GetCredentials(User, Password);
  if (!User.isEmpty()) Text += QStringLiteral(" -c ") + QuotedArgument(User);
  if (StartAfterInstall) Text += QStringLiteral(" -start");
}

void TServerInstallCommand::GetAdminInput(QString& Text) {
  QString User;
  // The password goes straight into Text and is cleared when there is no user, so no line is sent
  // then.
  CredentialsProvider->GetCredentials(User, Text);
  if (User.isEmpty()) Text.clear();
}

void TServerInstallCommand::GetProgressText(QString& Text) {
  Text = Reinstall ? QStringLiteral("Reinstalling Server...") : QStringLiteral("Installing Server...");
}

void TServerInstallCommand::GetFailureText(QString& Text) {
  Text = (Reinstall ? QStringLiteral("The %1 server could not be reinstalled.")
                    : QStringLiteral("The %1 server could not be installed."))
             .arg(kProduct);
}

// --- TServerStartCommand, TServerStopCommand, TServerRestartCommand ---

TServerStartCommand::TServerStartCommand() : TAbstractServerControlCommand(QStringLiteral("Start Server")) {}
DWORD TServerStartCommand::DoServerControl() { return CallOstrik<TControlFunction>("StartControlServer"); }
void TServerStartCommand::GetAdminArguments(QString& Text) { Text = QStringLiteral("-start"); }
void TServerStartCommand::GetProgressText(QString& Text) { Text = QStringLiteral("Starting Server..."); }
void TServerStartCommand::GetFailureText(QString& Text) {
  Text = QStringLiteral("The %1 server could not be started.").arg(kProduct);
}

TServerStopCommand::TServerStopCommand() : TAbstractServerControlCommand(QStringLiteral("Stop Server")) {}
DWORD TServerStopCommand::DoServerControl() { return CallOstrik<TControlFunction>("StopControlServer"); }
void TServerStopCommand::GetAdminArguments(QString& Text) { Text = QStringLiteral("-stop"); }
void TServerStopCommand::GetProgressText(QString& Text) { Text = QStringLiteral("Stoping Server..."); }
void TServerStopCommand::GetFailureText(QString& Text) {
  Text = QStringLiteral("The %1 server could not be stopped.").arg(kProduct);
}

TServerRestartCommand::TServerRestartCommand() : TAbstractServerControlCommand(QStringLiteral("Restarting Server")) {}
DWORD TServerRestartCommand::DoServerControl() { return CallOstrik<TControlFunction>("RestartControlServer"); }
void TServerRestartCommand::GetAdminArguments(QString& Text) { Text = QStringLiteral("-restart"); }
void TServerRestartCommand::GetProgressText(QString& Text) { Text = QStringLiteral("Restarting Server..."); }
void TServerRestartCommand::GetFailureText(QString& Text) {
  Text = QStringLiteral("The %1 server could not be restarted.").arg(kProduct);
}

// --- TAskForServerCredentialsCommand ---

TAskForServerCredentialsCommand::TAskForServerCredentialsCommand()
    : TAbstractCommand(QStringLiteral("Ask For Server Credentials")) {}

TCMDResult* TAskForServerCredentialsCommand::DoExecute() {
  SetProgress(QStringLiteral("Asking for server account..."), 20);
  bool Accepted = false;
  // The form fills User and Password, which GetCredentials later hands on; a declined dialog
  // leaves Accepted false and the result canceled.
  RunOnMainThread([&] { Accepted = TSelectServerAccountForm::Execute(User, Password); });
  return Accepted ? CmdResultSuccess : CmdResultCanceled;
}

void TAskForServerCredentialsCommand::GetCredentials(QString& UserName, QString& UserPassword) {
  // Both stay empty until the dialog has been accepted.
  UserName = User;
  UserPassword = Password;
}

// --- the composites ---

namespace {

bool ClientConnected() {
  TCOMOstrik* Control = Controller();
  // False when there is no controller.
  return Control && Control->IsConnected();
}

}  // namespace

TServerRestartCompositeCommand::TServerRestartCompositeCommand()
    : TCompositePopupProgressCommand(QStringLiteral("Restart Control Server")) {
  // Connection state is read once, at construction; the disconnect exists only if the client was
  // connected then.
  if (ClientConnected()) AddCommand(new TServerDisconnectCommand, rcAfterSuccess);
  AddCommand(new TServerRestartCommand, rcAfterSuccess);
}

TServerRestartWithReconnectCommand::TServerRestartWithReconnectCommand()
    : TCompositeCommand(QStringLiteral("Restart Control Server")) {
  AddCommand(new TServerRestartCompositeCommand, rcAfterSuccess);
  // The connect is added whatever the earlier state, and runs only after the restart composite
  // succeeded.
  AddCommand(new TServerConnectCommand, rcAfterSuccess);
}

TSwitchServerAccountCommand::TSwitchServerAccountCommand() : TCompositeCommand(QStringLiteral("Switch Server Account")) {
  // Read once, so the disconnect and the reconnection are either both added or both left out.
  const bool Connected = ClientConnected();
  // The install asks the question's command for the account it got.
  auto* Ask = new TAskForServerCredentialsCommand;
  // The same object is the first child and the install's provider; the install runs only after it
  // succeeded, so the account is filled by then.
  AddCommand(Ask, rcAfterSuccess);
  if (Connected) AddCommand(new TServerDisconnectCommand, rcAfterSuccess);
  // Reinstall with a start afterwards, under the account just chosen.
  AddCommand(new TServerInstallCommand(Ask, true, true), rcAfterSuccess);
  if (Connected) AddCommand(new TServerConnectCommand, rcAfterSuccess);
}

// --- the connection's steps ---

void AddServerInstallSteps(TCompositeCommand* Composite) {
  auto* Ask = new TAskForServerCredentialsCommand;
  Composite->AddCommand(Ask, rcAfterSuccess);
  // A fresh install with a start, fed by the question added just before it.
  Composite->AddCommand(new TServerInstallCommand(Ask, true, false), rcAfterSuccess);
}

void AddServerStartSteps(TCompositeCommand* Composite) {
  // A single step: the start, run directly or through the helper.
  Composite->AddCommand(new TServerStartCommand, rcAfterSuccess);
}
