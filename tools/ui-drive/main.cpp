// ui-drive: speaks the UI automation channel of a running program.
//   ui-drive [--dir D] [--pid P|--program NAME] [--timeout S] COMMAND
//     send LINE...                    exit 0 on "ok", 1 on "error ...", 2 when nothing answers
//     wait SELECTOR [PROP=VALUE|PROP~TEXT]...   the match as JSON (0), or the last state at the timeout (1)
//     wait-gone SELECTOR [CONDITION]...         0 once nothing matches, 1 at the timeout
//     state                           state.json
//     pids                            the live processes and their programs
//   ui-drive cramped STATE-FILE...    the texts of saved states (state.json as the channel writes it)
//                                     that need more room than they have: one a line; 1 when any
// SELECTOR is window:X, box or widget:SEL. D defaults to $DUSKLANE_UI_AUTOMATION.
#include <QFile>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "UiDriveClient.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ui-drive [--dir D] [--pid P|--program NAME] [--timeout S] "
               "send LINE | wait SELECTOR [PROP=VALUE|PROP~TEXT]... | wait-gone SELECTOR | state | pids\n"
               "       ui-drive cramped STATE-FILE...\n");
  return 2;
}

void Print(const QJsonObject& Object) {
  std::fputs(QJsonDocument(Object).toJson(QJsonDocument::Indented).constData(), stdout);
}

int Cramped(const std::vector<std::string>& Files) {
  if (Files.empty()) return Usage();
  int found = 0;
  for (const std::string& file : Files) {
    QFile in(QString::fromStdString(file));
    QJsonParseError error{};
    const QJsonDocument document = in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll(), &error)
                                                                 : QJsonDocument();
    if (!document.isObject()) {
      std::fprintf(stderr, "ui-drive: %s: not a state\n", file.c_str());
      return 2;
    }
    for (const std::string& line : uidrive::CrampedTexts(document.object())) {
      std::printf("%s: %s\n", file.c_str(), line.c_str());
      ++found;
    }
  }
  return found ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "cramped") return Cramped(std::vector<std::string>(args.begin() + 1, args.end()));
  const char* env = std::getenv("DUSKLANE_UI_AUTOMATION");
  std::string dir = env ? env : "";
  std::string program;
  pid_t pid = 0;
  double timeout = 10;
  size_t i = 0;
  for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (args[i] == "--dir") dir = args[i + 1];
    else if (args[i] == "--pid") pid = static_cast<pid_t>(std::atol(args[i + 1].c_str()));
    else if (args[i] == "--program") program = args[i + 1];
    else if (args[i] == "--timeout") timeout = std::atof(args[i + 1].c_str());
    else return Usage();
  }
  if (i >= args.size() || dir.empty()) return Usage();
  const std::string command = args[i++];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());
  const auto limit = std::chrono::milliseconds(static_cast<long long>(timeout * 1000));

  if (command == "pids") {
    for (const auto& [p, name] : uidrive::Pids(dir)) std::printf("%d %s\n", static_cast<int>(p), name.c_str());
    return 0;
  }
  // The program may still be starting: its folder is looked for until the timeout.
  std::string folder;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while ((folder = uidrive::FindFolder(dir, pid, program)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (folder.empty()) {
    std::fprintf(stderr, "ui-drive: no program found in %s\n", dir.c_str());
    return 2;
  }
  if (command == "send") {
    if (rest.empty()) return Usage();
    std::string line = rest[0];
    if (rest.size() > 1) {
      line.clear();
      for (const std::string& word : rest) line += (line.empty() ? "" : " ") + uidrive::Quote(word);
    }
    std::optional<std::string> answer = uidrive::Send(folder, line, limit);
    if (!answer) {
      std::fprintf(stderr, "ui-drive: no answer\n");
      return 2;
    }
    std::printf("%s\n", answer->c_str());
    return *answer == "ok" || answer->rfind("ok ", 0) == 0 ? 0 : 1;
  }
  if (command == "wait" || command == "wait-gone") {
    if (rest.empty()) return Usage();
    uidrive::Query query;
    if (!uidrive::ParseQuery(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()), query)) return Usage();
    QJsonObject last;
    const bool met = uidrive::Wait(folder, query, limit, command == "wait-gone", &last);
    if (command == "wait" || !met) Print(last);
    return met ? 0 : 1;
  }
  if (command == "state") {
    std::optional<QJsonObject> state = uidrive::ReadState(folder);
    if (!state) return 2;
    Print(*state);
    return 0;
  }
  return Usage();
}
