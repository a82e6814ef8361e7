// The client side of the UI automation channel (widgets/UiAutomation.h):
// finding a program's folder, sending command lines, reading state.json and
// waiting for a window, message box or widget to match. ui-drive is built on
// it, and tests link it.
#pragma once

#include <sys/types.h>

#include <QJsonArray>
#include <QJsonObject>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace uidrive {

// A process's folder <dir>/<pid>: by pid, by the program named in its state
// ("Dusklane.exe"), or the only live one. Empty when there is none.
std::string FindFolder(const std::string& Dir, pid_t Pid, const std::string& Program);
// The live processes of a folder with their programs.
std::vector<std::pair<pid_t, std::string>> Pids(const std::string& Dir);

// One line to a folder's control socket; its answer, or nothing when no
// answer came within the timeout.
std::optional<std::string> Send(const std::string& Folder, const std::string& Line,
                                std::chrono::milliseconds Timeout = std::chrono::seconds(5));
// A word of a command line, quoted when it needs it.
std::string Quote(const std::string& Word);

std::optional<QJsonObject> ReadState(const std::string& Folder);

// "window:X" (name, class or title), "box" (the newest message box) or
// "widget:[WINDOW:]PATH" (path or a tail of it), with conditions
// "PROP=VALUE" (equal) or "PROP~TEXT" (contains); PROP may be a dotted path
// ("rows.0.cells"), numbers and booleans compare as JSON writes them.
struct Query {
  enum Kind { Window, Box, Widget } kind = Window;
  std::string target;
  struct Condition {
    std::string property;
    bool contains = false;
    std::string value;
  };
  std::vector<Condition> conditions;
};
// False for a selector or condition it cannot read.
bool ParseQuery(const std::string& Selector, const std::vector<std::string>& Conditions, Query& Out);
// The first object of the state the query matches.
std::optional<QJsonObject> Match(const QJsonObject& State, const Query& Q);

// Polls the state until the query matches (Gone: until it matches nothing);
// the match (or the last state read) in *Last.
bool Wait(const std::string& Folder, const Query& Q, std::chrono::milliseconds Timeout, bool Gone,
          QJsonObject* Last = nullptr);

// The "rows" of an item view's state as an outline "A[B C[D]] E": each
// row's first cell, its children in brackets.
std::string Outline(const QJsonArray& Rows);

// The texts of a state that need more room than they are shown in: every
// visible control with "needs" (label, button, check box, group box title)
// whose shown part (its "shown", else its geometry; its geometry where it is
// "scrolled") is narrower or lower,
// every visible item view's header section narrower than its text, every
// cell or calendar bar the state lists as "cut" (its first word lacks room), and two
// such controls of a window drawn over each other (a "floating" drop-down
// covers the rest on purpose); what is "elided" on purpose, and what is not
// on the screen at all (shown on no pixel), is left out. One line each:
// window, path, class, text and sizes.
std::vector<std::string> CrampedTexts(const QJsonObject& State);

}  // namespace uidrive
