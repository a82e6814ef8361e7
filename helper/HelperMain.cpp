// The program's entry: one verb, its options, one operation; the outcome
// is the exit code.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AbstractOperation.h"
#include "PowerOperations.h"
#include "WindowOperations.h"
#include "win/Modules.h"
#include "win/Processes.h"
#include "win/WinStrings.h"

namespace nimbrel {
namespace {

// Printed by ExitHelper only for E_INVALIDARG, which covers a missing verb and an unknown verb.
constexpr const char kUsage[] =
    "\n"
    "Usage:\n"
    " Nimbrel.exe {-shutdown [-f] |\n"
    " -reboot [-f] |\n"
    " -logoff [-f] |\n"
    " -hibernate |\n"
    " -sleep |\n"
    " -lockDevices |\n"
    " -lockWorkstation -id ID |\n"
    " -showWaitDlg -id ID [-t timeout] [-a] [-m \"message\"] [-c commandType] |\n"
    " -showMsg -id ID [-t timeout] [-m \"message\"] [-s sender]}\n";

// Verbs are tested in order through IsOption. An unknown verb yields null, which HelperMain leaves
// as E_INVALIDARG.
std::unique_ptr<AbstractOperation> CreateOperation(const std::u16string& verb) {
  if (IsOption(verb, u"-showWaitDlg")) return std::make_unique<WaitForTimeoutOperation>();
  if (IsOption(verb, u"-lockDevices")) return std::make_unique<LockDevicesOperation>();
  if (IsOption(verb, u"-shutdown")) return std::make_unique<ExitWindowsOperation>(ExitWindowsOperation::Shutdown);
  if (IsOption(verb, u"-reboot")) return std::make_unique<ExitWindowsOperation>(ExitWindowsOperation::Restart);
  if (IsOption(verb, u"-logoff")) return std::make_unique<ExitWindowsOperation>(ExitWindowsOperation::LogOff);
  if (IsOption(verb, u"-sleep")) return std::make_unique<SuspendWindowsOperation>(SuspendWindowsOperation::Sleep);
  if (IsOption(verb, u"-hibernate"))
    return std::make_unique<SuspendWindowsOperation>(SuspendWindowsOperation::Hibernate);
  if (IsOption(verb, u"-showMsg")) return std::make_unique<ShowMessageOperation>();
  if (IsOption(verb, u"-lockWorkstation")) return std::make_unique<LockWkstOperation>();
  return nullptr;
}

// Finalize is skipped when Initialize fails, but runs whenever Execute ran. An Execute error wins
// over a Finalize error.
DWORD RunOperation(AbstractOperation& operation, const OperationParams& params, HINSTANCE instance) {
  DWORD result = operation.Initialize(&params);
  if (result != ERROR_SUCCESS) return result;
  DWORD executed = operation.Execute(instance);
  DWORD finalized = operation.Finalize(&params);
  return executed != ERROR_SUCCESS ? executed : finalized;
}

}  // namespace

DWORD HelperMain(HINSTANCE instance) {
  int count = 0;
  // args[0] is the program, args[1] the verb, and everything after it the options.
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return static_cast<DWORD>(E_INVALIDARG);
  DWORD result = static_cast<DWORD>(E_INVALIDARG);
  // With no verb, result stays E_INVALIDARG, so the usage is printed.
  if (count >= 2) {
    if (std::unique_ptr<AbstractOperation> operation = CreateOperation(args[1])) {
      std::vector<std::u16string> options;
      // A null argument becomes an empty option rather than ending the list.
      for (int i = 2; i < count; ++i) options.emplace_back(args[i] ? args[i] : u"");
      auto params = std::make_unique<OperationParams>(std::move(options));
      result = RunOperation(*operation, *params, instance);
      operation.reset();
      params.reset();
    }
  }
  LocalFree(args);
  return result;
}

// Writes the usage for a bad command line, then ends the process with the
// full code in the exit-code file and its low byte as the status.
[[noreturn]] void ExitHelper(DWORD result) {
  // sizeof minus 1 leaves the terminating null out of the output.
  if (result == static_cast<DWORD>(E_INVALIDARG)) std::fwrite(kUsage, 1, sizeof kUsage - 1, stdout);
  ExitProcess(result);
}

}  // namespace nimbrel

int main() {
  // The windows are laid out in device pixels from the screen's own DPI.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  // Whatever code HelperMain returns becomes the process's exit code.
  nimbrel::ExitHelper(nimbrel::HelperMain(GetModuleHandleW(nullptr)));
}
