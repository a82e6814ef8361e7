// Reading what a fake client of the database manager printed: its lines, the
// quoted words of a reply or callback, and the open log that
// GetLast…DBError sends.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <sstream>
#include <string>
#include <vector>

#include "TOleSerializationStream_Unit.h"

namespace clientoutput {

using Lines = std::vector<std::string>;

inline Lines SplitLines(const std::string& Text) {
  Lines lines;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The quoted words of a reply or callback line, always at least Count of
// them ("<none>" for those missing).
inline Lines QuotedWords(const std::string& Line, std::size_t Count = 3) {
  Lines words;
  for (std::size_t at = Line.find('"'); at != std::string::npos;) {
    const std::size_t end = Line.find('"', at + 1);
    if (end == std::string::npos) break;
    words.push_back(Line.substr(at + 1, end - at - 1));
    at = Line.find('"', end + 1);
  }
  if (words.size() < Count) words.resize(Count, "<none>");
  return words;
}

// The open log that GetLast…DBError sends: the hex of a stream of strings.
inline QStringList DecodeLog(const std::string& Line) {
  const std::size_t at = Line.rfind(' ');
  TOleSerializationStream stream;
  stream.LoadFromVariant(QVariant(QByteArray::fromHex(QByteArray::fromStdString(Line.substr(at + 1)))));
  QStringList lines;
  stream.ReadStrings(lines);
  return lines;
}

}  // namespace clientoutput
