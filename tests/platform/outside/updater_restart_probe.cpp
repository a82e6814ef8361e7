// Started with "first": asks the downloader to start this program again
// with "/afterupgrade", lingers a little and ends. Started with
// "/afterupgrade": writes to $RESTART_MARK its arguments, whether the first
// process had ended, and a variable the first one set.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "TauAutoUpgrader.h"

namespace {

// Gone, or a zombie its parent has not collected yet.
bool Ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

int main(int argc, char** argv) {
  const char* mark = std::getenv("RESTART_MARK");
  if (!mark || argc < 2) return 2;
  if (std::string(argv[1]) == "first") {
    ::setenv("RESTART_FIRST_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("RESTART_EXTRA", "set", 1);
    TauAutoUpgrader upgrader;
    upgrader.RestartParams = QStringLiteral("/afterupgrade");
    if (!upgrader.RestartApplication()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
  }
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  const char* first = std::getenv("RESTART_FIRST_PID");
  const char* extra = std::getenv("RESTART_EXTRA");
  std::ofstream out(mark);
  out << "args=" << args << ";first-ended=" << (first && Ended(first) ? 1 : 0) << ";extra=" << (extra ? extra : "")
      << "\n";
  return 0;
}
