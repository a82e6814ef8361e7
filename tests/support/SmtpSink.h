// The SMTP sink of the mail tests (tests/framework/smtp_sink.py), started on a
// free port of 127.0.0.1 and ended with the test. A test binary that uses it
// defines SMTP_SINK as the script's path.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <thread>

#include "TestFolders.h"

namespace test {

class SmtpSink {
 public:
  explicit SmtpSink(const QStringList& options) {
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(SMTP_SINK), QStringLiteral("--record"), RecordPath()} + options);
    EXPECT_TRUE(process.waitForReadyRead(60000));
    const QByteArray line = process.readLine().trimmed();
    EXPECT_TRUE(line.startsWith("port="));
    port = line.mid(5).toInt();
  }
  ~SmtpSink() {
    process.kill();
    process.waitForFinished(10000);
  }
  // The sessions the sink recorded, once there are Count of them.
  QJsonArray Sessions(int Count) {
    QJsonArray sessions;
    for (int i = 0; i < 1200 && sessions.size() < Count; ++i) {
      QFile file(RecordPath());
      if (file.open(QIODevice::ReadOnly)) sessions = QJsonDocument::fromJson(file.readAll()).array();
      if (sessions.size() < Count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return sessions;
  }
  // Whether a --silent sink has accepted Count connections in all, once it
  // has; false when it has not within a minute.
  bool Accepted(int Count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (accepted < Count) {
      if (process.canReadLine()) {
        if (process.readLine().trimmed() == "accepted") ++accepted;
        continue;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      process.waitForReadyRead(1000);
    }
    return true;
  }
  int port = 0;

 private:
  QString RecordPath() const { return QString::fromStdString((folder / "record.json").string()); }
  TempFolder folder{"dusklane-sink"};
  QProcess process;
  int accepted = 0;
};

}  // namespace test
