// Certificates made for a test with the system's openssl: a test CA, a
// second CA nobody trusts, and a server certificate for localhost, mail.test,
// update.test, 127.0.0.1 and any further subject names (such as
// "IP:127.5.6.1") signed by the first. A machine trusts the test CA once its PEM
// is its certs/roots.pem.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

#include "TestFolders.h"

namespace test {

class TestCertificates {
 public:
  explicit TestCertificates(const std::string& moreNames = {}) {
    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
         "/CN=Dusklane Test CA", "-keyout", Path("ca.key"), "-out", Path("ca.pem")});
    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
         "/CN=Someone Else", "-keyout", Path("other.key"), "-out", Path("other.pem")});
    Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=localhost",
         "-keyout", Path("server.key"), "-out", Path("server.csr")});
    WriteFile(folder / "san.ext", "subjectAltName=DNS:localhost,DNS:update.test,DNS:mail.test,IP:127.0.0.1" +
                                      (moreNames.empty() ? "" : "," + moreNames) + "\n");
    Run({"x509", "-req", "-in", Path("server.csr"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"), "-CAcreateserial",
         "-days", "2", "-extfile", Path("san.ext"), "-out", Path("server.pem")});
  }
  QString Path(const char* name) const { return QString::fromStdString((folder / name).string()); }
  std::string Read(const char* name) const { return ReadFile(folder / name); }

 private:
  void Run(const QStringList& args) {
    QProcess openssl;
    openssl.start(QStringLiteral("/usr/bin/openssl"), args);
    EXPECT_TRUE(openssl.waitForFinished(30000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  }
  TempFolder folder{"dusklane-certs"};
};

}  // namespace test
