// What the targets of a simulated network did in their user sessions: the
// power calls recorded in a machine's power.log and the window states that
// its session helpers publish (helper-automation = yes).
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace test {

// The users on whose sessions Call was recorded in a machine's power calls
// (time, session, user, call, arguments, result).
inline std::multiset<std::string> PowerCallUsers(const std::filesystem::path& Root, const std::string& Call) {
  std::multiset<std::string> users;
  std::ifstream in(Root / "power.log");
  for (std::string line; std::getline(in, line);) {
    const QStringList fields = QString::fromStdString(line).split(QLatin1Char('\t'));
    if (fields.size() >= 4 && fields[3].toStdString() == Call) users.insert(fields[2].toStdString());
  }
  return users;
}

// The window states the session helpers of a machine published, one per
// helper process.
inline std::vector<QJsonObject> HelperStates(const std::filesystem::path& Root) {
  std::vector<QJsonObject> states;
  const std::filesystem::path folder = Root / "run" / "helpers";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    QFile file(QString::fromStdString((entry.path() / "state.json").string()));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isObject()) states.push_back(document.object());
  }
  return states;
}

// How many helpers of a machine show a window that Match accepts.
inline std::size_t HelpersWhere(const std::filesystem::path& Root,
                                const std::function<bool(const QJsonObject&)>& Match) {
  std::size_t count = 0;
  for (const QJsonObject& state : HelperStates(Root)) count += Match(state) ? 1 : 0;
  return count;
}

// A helper that shows a countdown window.
inline bool ShowsCountdown(const QJsonObject& State) {
  return State[QStringLiteral("visible")].toBool() && !State[QStringLiteral("countdown")].toString().isEmpty();
}

// The helpers' states for a failure's message.
inline std::string Describe(const std::vector<QJsonObject>& States) {
  std::string text;
  for (const QJsonObject& state : States)
    text += QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString() + "\n";
  return text;
}

}  // namespace test
