// The session helper's command line: any text split into arguments as the
// helper splits its own, each argument read as a verb, an option and a
// number; and a message quoted by the module as it builds the helper's
// command line comes back from the split as the same single argument.
#include <string>
#include <vector>

#include "AbstractOperation.h"
#include "FuzzInput.h"
#include "HelperProcesses.h"
#include "win/Processes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  // The line as the process gets it: up to its first NUL.
  const std::u16string line = text.substr(0, text.find(u'\0'));
  if (!line.empty()) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(line.c_str(), &count);
    FUZZ_CHECK(args != nullptr);
    std::size_t units = 0;
    for (int i = 0; i < count; ++i) {
      const std::u16string arg = args[i];
      units += arg.size();
      nimbrel::IsOption(arg, u"-showWaitDlg");
      nimbrel::ReadNumber(arg);
    }
    // Splitting only ever drops characters.
    FUZZ_CHECK(units <= line.size());
    LocalFree(args);
  }

  const std::u16string message = line;
  const std::u16string built = u"Nimbrel.exe -showMsg -id X -m " + QuoteArgument(message, true) + u" -t 5";
  const std::vector<std::u16string> args = CommandLineToArgv(built);
  FUZZ_CHECK(args.size() == 8);
  FUZZ_CHECK(args[5] == message);
  FUZZ_CHECK(args[7] == u"5");
  return 0;
}
