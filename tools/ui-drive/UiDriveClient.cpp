/*
 * Drives the test programs that each publish, in a folder named by their PID, a "control" Unix
 * socket and a "state.json" snapshot of their windows, widgets and message boxes. Pids and
 * FindFolder pick a program's folder, Send writes one command line to its socket and reads back
 * one reply line, and ReadState parses the snapshot. ParseQuery turns a selector plus "prop=value"
 * or "prop~value" conditions into a Query, Match looks for it in a snapshot, and Wait rereads the
 * snapshot every 20 ms until the match appears or disappears. Outline and CrampedTexts summarise a
 * snapshot as an indented tree and as layout problems.
 */
#include "UiDriveClient.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QRect>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace uidrive {
namespace {

namespace fs = std::filesystem;

// Signal 0 only probes for the process; EPERM means it exists but belongs to another user.
bool Alive(pid_t Pid) { return ::kill(Pid, 0) == 0 || errno == EPERM; }

// Gives an empty string when the file is missing or unreadable; ReadState treats that as no state.
std::string ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ProgramOf(const std::string& Folder) {
  std::optional<QJsonObject> state = ReadState(Folder);
  return state ? (*state)["program"].toString().toStdString() : std::string();
}

// A value as the conditions compare it.
std::string Text(const QJsonValue& Value) {
  // Whole numbers print without a fraction so conditions like "count=3" match 3.0. Other numbers
  // use the shortest exact form, such as 2.5. Arrays and objects print as compact JSON, and null
  // or undefined print as "null".
  switch (Value.type()) {
    case QJsonValue::String: return Value.toString().toStdString();
    case QJsonValue::Bool: return Value.toBool() ? "true" : "false";
    case QJsonValue::Double: {
      const double d = Value.toDouble();
      if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
      return QByteArray::number(d, 'g', QLocale::FloatingPointShortest).toStdString();
    }
    case QJsonValue::Array: return QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Object: return QJsonDocument(Value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    default: return "null";
  }
}

// Walks a dot-separated path: objects by key and arrays by decimal index, so "geometry.2" on [x,
// y, w, h] gives w. An empty path gives the whole object, and any missing step gives nullopt.
std::optional<QJsonValue> Property(const QJsonObject& Object, const std::string& Path) {
  QJsonValue value = Object;
  std::istringstream parts(Path);
  for (std::string part; std::getline(parts, part, '.');) {
    if (value.isObject()) {
      const QJsonObject o = value.toObject();
      auto it = o.find(QString::fromStdString(part));
      if (it == o.end()) return std::nullopt;
      value = *it;
    } else if (value.isArray()) {
      char* end = nullptr;
      const long index = std::strtol(part.c_str(), &end, 10);
      const QJsonArray a = value.toArray();
      // Rejects an empty part, trailing characters as in "1x", negative indexes and indexes past
      // the end.
      if (part.empty() || *end || index < 0 || index >= a.size()) return std::nullopt;
      value = a[index];
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Every condition must hold, and with none the object matches. A missing property fails, "~" needs
// a substring, and "=" needs the whole text to be equal.
bool Satisfies(const QJsonObject& Object, const Query& Q) {
  for (const Query::Condition& c : Q.conditions) {
    std::optional<QJsonValue> value = Property(Object, c.property);
    if (!value) return false;
    const std::string text = Text(*value);
    if (c.contains ? text.find(c.value) == std::string::npos : text != c.value) return false;
  }
  return true;
}

bool WindowIs(const QJsonObject& Window, const QString& Wanted) {
  return Window["name"].toString() == Wanted || Window["class"].toString() == Wanted || Window["title"].toString() == Wanted;
}

// Matches the whole path or a suffix that starts after a '/': "main/ok" matches "ok" but
// "main/took" does not.
bool PathIs(const QString& Path, const QString& Wanted) {
  return Path == Wanted || (Path.endsWith(Wanted) && Path.size() > Wanted.size() && Path[Path.size() - Wanted.size() - 1] == '/');
}

}  // namespace

// Keeps only entries whose name is all digits, whose process is alive and that hold a "control"
// entry. They are sorted by PID, and the program is empty when state.json cannot be read.
std::vector<std::pair<pid_t, std::string>> Pids(const std::string& Dir) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(Dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (!Alive(pid) || !fs::exists(entry.path() / "control")) continue;
    found.emplace_back(pid, ProgramOf(entry.path().string()));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// With a PID it checks only that the folder has state.json, not that the process lives. Without a
// program name it succeeds only when exactly one program is live.
std::string FindFolder(const std::string& Dir, pid_t Pid, const std::string& Program) {
  if (Pid > 0) {
    const fs::path folder = fs::path(Dir) / std::to_string(Pid);
    return fs::exists(folder / "state.json") ? folder.string() : std::string();
  }
  std::vector<std::pair<pid_t, std::string>> live = Pids(Dir);
  if (!Program.empty())
    live.erase(std::remove_if(live.begin(), live.end(), [&](const auto& p) { return p.second != Program; }),
               live.end());
  // Several of one program: the newest.
  if (live.empty() || (Program.empty() && live.size() > 1)) return std::string();
  std::string best;
  fs::file_time_type newest{};
  for (const auto& [pid, program] : live) {
    const fs::path folder = fs::path(Dir) / std::to_string(pid);
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(folder / "control", error);
    // Strict ">" keeps the lower PID when two control sockets have the same modification time.
    if (best.empty() || time > newest) {
      best = folder.string();
      newest = time;
    }
  }
  return best;
}

// Returns the reply without its newline. Gives nullopt when the socket cannot be reached, the send
// fails, the peer closes first, or Timeout passes before a newline arrives.
std::optional<std::string> Send(const std::string& Folder, const std::string& Line,
                                std::chrono::milliseconds Timeout) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (fs::path(Folder) / "control").string();
  // sun_path must also hold the terminating zero, so longer folder paths cannot be used.
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string request = Line + "\n";
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (true) {
    // The remaining time is worked out again before each byte, so the whole reply is bounded by
    // Timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') {
      ::close(fd);
      return answer;
    }
    answer += c;
  }
  ::close(fd);
  return std::nullopt;
}

// Leaves a non-empty word without space, tab, quote or backslash as it is; otherwise it wraps it
// in quotes and escapes quotes and backslashes, so a "b becomes "a \"b" and an empty word becomes
// "".
std::string Quote(const std::string& Word) {
  if (!Word.empty() && Word.find_first_of(" \t\"\\") == std::string::npos) return Word;
  std::string quoted = "\"";
  for (char c : Word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A missing, empty or unparsable file, or JSON that is not an object, gives nullopt, so callers
// simply try again later.
std::optional<QJsonObject> ReadState(const std::string& Folder) {
  const std::string bytes = ReadFile(fs::path(Folder) / "state.json");
  if (bytes.empty()) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

// Selectors are "box", "window:NAME" or "widget:TARGET", with a name required after the colon.
// Each condition splits at its first '=' or '~', so "text~Save" becomes property "text", contains,
// value "Save". Out is reset first.
bool ParseQuery(const std::string& Selector, const std::vector<std::string>& Conditions, Query& Out) {
  Out = Query();
  if (Selector == "box") {
    Out.kind = Query::Box;
  } else if (Selector.rfind("window:", 0) == 0 && Selector.size() > 7) {
    Out.kind = Query::Window;
    Out.target = Selector.substr(7);
  } else if (Selector.rfind("widget:", 0) == 0 && Selector.size() > 7) {
    Out.kind = Query::Widget;
    Out.target = Selector.substr(7);
  } else {
    return false;
  }
  for (const std::string& c : Conditions) {
    const size_t at = c.find_first_of("=~");
    // at == 0 rejects a condition with no property name.
    if (at == 0 || at == std::string::npos) return false;
    Out.conditions.push_back({c.substr(0, at), c[at] == '~', c.substr(at + 1)});
  }
  return true;
}

// A box query tests only the last message box, and a window query returns the first matching
// window in order.
std::optional<QJsonObject> Match(const QJsonObject& State, const Query& Q) {
  const QJsonArray windows = State["windows"].toArray();
  const QString target = QString::fromStdString(Q.target);
  if (Q.kind == Query::Box) {
    const QJsonArray boxes = State["messageBoxes"].toArray();
    if (boxes.isEmpty()) return std::nullopt;
    const QJsonObject newest = boxes.last().toObject();
    if (Satisfies(newest, Q)) return newest;
    return std::nullopt;
  }
  if (Q.kind == Query::Window) {
    for (const QJsonValue& w : windows)
      if (WindowIs(w.toObject(), target) && Satisfies(w.toObject(), Q)) return w.toObject();
    return std::nullopt;
  }
  // A widget: in the window the selector names, or in any window, newest first.
  QString window, path = target;
  // Tries each colon from the left and takes the first prefix that names an existing window, so
  // "Main:tabs:ok" can still split at a later colon. With no such window, the whole target is the
  // path and all windows are searched.
  for (qsizetype colon = target.indexOf(':'); colon > 0 && window.isEmpty(); colon = target.indexOf(':', colon + 1))
    for (const QJsonValue& w : windows)
      if (WindowIs(w.toObject(), target.left(colon))) {
        window = target.left(colon);
        path = target.mid(colon + 1);
      }
  // Windows are searched from the last one back, and the first widget that matches wins.
  for (qsizetype i = windows.size() - 1; i >= 0; --i) {
    if (!window.isEmpty() && !WindowIs(windows[i].toObject(), window)) continue;
    for (const QJsonValue& w : windows[i].toObject()["widgets"].toArray())
      if (PathIs(w.toObject()["path"].toString(), path) && Satisfies(w.toObject(), Q)) return w.toObject();
  }
  return std::nullopt;
}

// Checks at least once even with a zero Timeout, then polls every 20 ms. On success Last gets the
// match, or the state when Gone succeeded. On timeout it keeps the last readable state, and is
// untouched if the state was never readable.
bool Wait(const std::string& Folder, const Query& Q, std::chrono::milliseconds Timeout, bool Gone, QJsonObject* Last) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (true) {
    std::optional<QJsonObject> state = ReadState(Folder);
    if (state) {
      std::optional<QJsonObject> match = Match(*state, Q);
      if (Gone ? !match : match.has_value()) {
        if (Last) *Last = match ? *match : *state;
        return true;
      }
      if (Last) *Last = *state;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Nests each row's first cell by its depth: depths 0,1,1,0 with texts A,B,C,D give "A[B C] D".
std::string Outline(const QJsonArray& Rows) {
  std::string text;
  int depth = 0;
  bool first = true;
  for (const QJsonValue& value : Rows) {
    const QJsonObject row = value.toObject();
    const int d = row[QStringLiteral("depth")].toInt();
    if (d > depth) {
      text += "[";
    } else {
      for (; depth > d; --depth) text += "]";
      if (!first) text += " ";
    }
    depth = d;
    first = false;
    text += row[QStringLiteral("cells")].toArray().at(0).toString().toStdString();
  }
  for (; depth > 0; --depth) text += "]";
  return text;
}

namespace {

// One control drawn in a window, kept for the pairwise overlap test: its label, its shown
// rectangle and whether it floats.
struct TTextControl {
  std::string where;
  QRect shown;
  bool floating;
};

// Anything but a four-number [x, y, w, h] array becomes a null QRect, which counts as empty.
QRect RectOf(const QJsonValue& Value) {
  const QJsonArray a = Value.toArray();
  return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

std::string Size(int Width, int Height) { return std::to_string(Width) + "x" + std::to_string(Height); }

// Builds a label such as Main ok (QPushButton) "OK". The '&' marks are removed, text over 60
// characters is cut to 57 plus "...", and newlines become spaces. The window is named by "class"
// when "name" is empty.
std::string Where(const QJsonObject& Window, const QJsonObject& Widget) {
  QString text = Widget["text"].toString();
  text.remove(QLatin1Char('&'));
  if (text.size() > 60) text = text.left(57) + QStringLiteral("...");
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString window = Window["name"].toString().isEmpty() ? Window["class"].toString() : Window["name"].toString();
  return (window + QLatin1Char(' ') + Widget["path"].toString() + QStringLiteral(" (") + Widget["class"].toString() +
          QStringLiteral(") \"") + text + QLatin1Char('"'))
      .toStdString();
}

}  // namespace

// Reports, per visible widget with a non-empty shown area that is not marked elided, each header
// narrower than it needs, each "cut" entry and a size too small for "needs". It then reports pairs
// of controls in one window that overlap.
std::vector<std::string> CrampedTexts(const QJsonObject& State) {
  std::vector<std::string> found;
  for (const QJsonValue& windowValue : State["windows"].toArray()) {
    const QJsonObject window = windowValue.toObject();
    std::vector<TTextControl> controls;
    for (const QJsonValue& widgetValue : window["widgets"].toArray()) {
      const QJsonObject widget = widgetValue.toObject();
      if (!widget["visible"].toBool()) continue;
      const QRect geometry = RectOf(widget["geometry"]);
      const QRect shown = widget.contains("shown") ? RectOf(widget["shown"]) : geometry;
      // Not on the screen at all (a pane folded to nothing), or cut on purpose.
      if (shown.isEmpty() || widget["elided"].toBool()) continue;
      for (const QJsonValue& headerValue : widget["headers"].toArray()) {
        const QJsonObject header = headerValue.toObject();
        const int width = header["width"].toInt(), needs = header["needs"].toInt();
        // Elided headers and those reporting zero or negative width are skipped.
        if (header["elided"].toBool() || width >= needs || width <= 0) continue;
        found.push_back(Where(window, widget) + " header \"" + header["text"].toString().toStdString() + "\" needs " +
                        std::to_string(needs) + " across, has " + std::to_string(width));
      }
      for (const QJsonValue& cutValue : widget["cut"].toArray()) {
        const QJsonObject cut = cutValue.toObject();
        QString text = cut["text"].toString().simplified();
        if (text.size() > 60) text = text.left(57) + QStringLiteral("...");
        found.push_back(Where(window, widget) + " shows \"" + text.toStdString() + "\" without room for its first word (needs " +
                        std::to_string(cut["needs"].toInt()) + " across, has " + std::to_string(cut["has"].toInt()) + ")");
      }
      const QJsonArray needs = widget["needs"].toArray();
      // Widgets without a two-entry "needs" array stop here and so never take part in the overlap
      // test.
      if (needs.size() != 2) continue;
      // What scrolls is cut by its viewport on purpose: its own size counts.
      const QRect room = widget["scrolled"].toBool() ? geometry : shown;
      // needs [120, 30] in a 100x30 room reports "needs 120x30, has 100x30".
      const int width = needs[0].toInt(), height = needs[1].toInt();
      if (width > room.width() || height > room.height())
        found.push_back(Where(window, widget) + " needs " + Size(width, height) + ", has " +
                        Size(room.width(), room.height()));
      if (widget["class"].toString() != QLatin1String("QGroupBox"))
        controls.push_back({Where(window, widget), shown, widget["floating"].toBool()});
    }
    // Each pair is tested once, and only floating with floating or fixed with fixed; group boxes
    // were left out above.
    for (size_t a = 0; a < controls.size(); ++a)
      for (size_t b = a + 1; b < controls.size(); ++b)
        if (controls[a].floating == controls[b].floating && controls[a].shown.intersects(controls[b].shown))
          found.push_back(controls[a].where + " and " + controls[b].where + " are drawn over each other");
  }
  return found;
}

}  // namespace uidrive
