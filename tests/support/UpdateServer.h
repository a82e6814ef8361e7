// The update server of the updater's tests (tests/platform/outside/
// update_server.py) on free ports of 127.0.0.1, ended with the test, and
// update sets for it: files, an information file and its Ed25519 signature
// made with a key of the test's own. A test binary that uses it defines
// UPDATE_SERVER as the script's path and links OpenSSL's libcrypto.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestCertificates.h"
#include "TestFolders.h"

namespace test {

// An Ed25519 key pair made for the test.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &made), 1);
    key.reset(made);
  }
  // Base64 of the 32-byte public key.
  QByteArray PublicBase64() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), raw, &size), 1);
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(size)).toBase64();
  }
  // Base64 of the signature over Data.
  QByteArray Sign(const QByteArray& Data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), 1);
    unsigned char signature[64];
    size_t size = sizeof signature;
    EXPECT_EQ(EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(Data.constData()),
                             static_cast<size_t>(Data.size())),
              1);
    return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(size)).toBase64();
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
};

// What the updater's tests share: the certificates, the signing key, a key
// of someone else, and a machine that trusts the test CA and finds
// update.test on 127.0.0.1 through its hosts file.
struct UpdateTestKeys {
  void PrepareMachine(const std::filesystem::path& Root) const {
    WriteFile(Root / "drives/C/Windows/System32/drivers/etc/hosts", "127.0.0.1 localhost\n127.0.0.1 update.test\n");
    WriteFile(Root / "certs/roots.pem", certificates.Read("ca.pem"));
  }
  TestCertificates certificates;
  SigningKey key;
  SigningKey otherKey;
};

// A folder the server serves, and what is put in it.
class UpdateSet {
 public:
  struct File {
    std::string Name;
    std::string Bytes;
  };
  // Random bytes, the same for the same seed.
  static std::string RandomBytes(size_t Size, unsigned Seed) {
    std::mt19937 random(Seed);
    std::string bytes(Size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
  }
  static QString Sha256(const std::string& Bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(Bytes), QCryptographicHash::Sha256).toHex());
  }
  // Writes the files and an information file "Name" signed with Key (no
  // signature file when Key is null).
  void Publish(const std::string& Name, qint64 Version, const QString& Text, const std::vector<File>& Files,
               const SigningKey* Key) {
    QJsonArray list;
    for (const File& file : Files) {
      WriteFile(folder / file.Name, file.Bytes);
      list.append(QJsonObject{{"name", QString::fromStdString(file.Name)},
                              {"size", static_cast<qint64>(file.Bytes.size())},
                              {"sha256", Sha256(file.Bytes)}});
    }
    PublishInfo(Name, QJsonDocument(QJsonObject{{"version", Version}, {"text", Text}, {"files", list}}).toJson(), Key);
  }
  void PublishInfo(const std::string& Name, const QByteArray& Info, const SigningKey* Key) {
    WriteFile(folder / Name, Info.toStdString());
    if (Key) WriteFile(folder / (Name + ".sig"), Key->Sign(Info).toStdString());
  }
  const std::filesystem::path& path() const { return folder.path(); }

 private:
  TempFolder folder{"dusklane-updates"};
};

class UpdateServer {
 public:
  // Options as the script takes them (--cut, --missing, --flip, --slow,
  // --proxy); the set's folder and the certificate are added here.
  UpdateServer(const UpdateSet& Set, const TestCertificates& Certificates, const QStringList& Options = {}) {
    const QStringList arguments = QStringList{QStringLiteral(UPDATE_SERVER),
                                              QStringLiteral("--root"),
                                              QString::fromStdString(Set.path().string()),
                                              QStringLiteral("--cert"),
                                              Certificates.Path("server.pem"),
                                              QStringLiteral("--key"),
                                              Certificates.Path("server.key"),
                                              QStringLiteral("--log"),
                                              Path("requests.log"),
                                              QStringLiteral("--proxy-log"),
                                              Path("proxy.log")} +
                                  Options;
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    const bool proxy = Options.contains(QStringLiteral("--proxy"));
    while (port == 0 || (proxy && proxyPort == 0)) {
      if (!process.canReadLine() && !process.waitForReadyRead(60000)) {
        ADD_FAILURE() << "the update server did not start: " << process.readAllStandardError().toStdString();
        return;
      }
      const QByteArray line = process.readLine().trimmed();
      if (line.startsWith("port=")) port = line.mid(5).toInt();
      if (line.startsWith("proxy_port=")) proxyPort = line.mid(11).toInt();
    }
  }
  ~UpdateServer() {
    process.kill();
    process.waitForFinished(10000);
  }
  // The file requests so far ("GET /info.json"), and the proxy's CONNECT
  // lines.
  QStringList Requests() const { return Lines("requests.log"); }
  QStringList ProxyRequests() const { return Lines("proxy.log"); }

  int port = 0;
  int proxyPort = 0;

 private:
  QString Path(const char* Name) const { return QString::fromStdString((folder / Name).string()); }
  QStringList Lines(const char* Name) const {
    return QString::fromStdString(ReadFile(folder / Name)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  TempFolder folder{"dusklane-update-server"};
  QProcess process;
};

}  // namespace test
