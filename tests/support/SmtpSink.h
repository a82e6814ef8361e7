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
  int port = 0;

 private:
  QString RecordPath() const { return QString::fromStdString((folder / "record.json").string()); }
  TempFolder folder{"dusklane-sink"};
  QProcess process;
};

}  // namespace test
