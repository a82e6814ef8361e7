// Does the service work of Ostrik.dll for a client that may not do it
// itself, and ends with the Win32 code of the outcome:
//
//   Pellmire server -install|-reinstall [-c USER] [-start]
//   Pellmire server -start|-stop|-restart
//
// With -c the account's password comes as one UTF-8 line on standard input
// (it never travels on a command line). A command line of any other form
// ends with ERROR_INVALID_PARAMETER. Only root and the owner of the machine
// root get through to the service control manager; anyone else gets
// ERROR_ACCESS_DENIED from it.
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ServerControl.h"
#include "win/KnownFolders.h"
#include "win/Processes.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

struct Request {
  std::string operation;  // install, reinstall, start, stop, restart
  std::optional<std::u16string> user;
  bool start = false;
};

std::optional<Request> Parse(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "server") return std::nullopt;
  Request request;
  const std::string& word = args[1];
  if (word == "-install" || word == "-reinstall") {
    request.operation = word.substr(1);
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "-c" && !request.user && !request.start && i + 1 < args.size() && !args[i + 1].empty()) {
        request.user = Utf8ToUtf16(args[++i]);
      } else if (args[i] == "-start" && !request.start) {
        request.start = true;
      } else {
        return std::nullopt;
      }
    }
    return request;
  }
  if ((word == "-start" || word == "-stop" || word == "-restart") && args.size() == 2) {
    request.operation = word.substr(1);
    return request;
  }
  return std::nullopt;
}

// The first line of standard input, without its line end.
std::string ReadPasswordLine() {
  std::string line;
  char ch;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || ch == '\n') break;
    line.push_back(ch);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

DWORD Install(const Request& request) {
  if (request.operation == "reinstall")
    if (DWORD error = ostrik::Uninstall()) return error;
  // The service program is the server beside this program.
  const std::filesystem::path server = ProgramFilePath().parent_path() / "Tarnhub.exe";
  const std::u16string exe = HostPathToWin(server).value_or(Utf8ToUtf16(server.string()));
  DWORD error;
  if (request.user) {
    std::string utf8 = ReadPasswordLine();
    std::u16string password = Utf8ToUtf16(utf8);
    explicit_bzero(utf8.data(), utf8.size());
    error = ostrik::Install(exe.c_str(), request.user->c_str(), password.c_str());
    explicit_bzero(password.data(), password.size() * sizeof(char16_t));
  } else {
    error = ostrik::Install(exe.c_str(), nullptr, nullptr);
  }
  if (!error && request.start) error = ostrik::Start();
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Request> request = Parse(std::vector<std::string>(argv + 1, argv + argc));
  DWORD code = ERROR_INVALID_PARAMETER;
  if (request) {
    if (request->operation == "install" || request->operation == "reinstall")
      code = Install(*request);
    else if (request->operation == "start")
      code = ostrik::Start();
    else if (request->operation == "stop")
      code = ostrik::Stop();
    else
      code = ostrik::Restart();
  }
  ExitProcess(code);
}
