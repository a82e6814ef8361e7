#include "HelperAutomation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSaveFile>

#include "HelperWindow.h"
#include "WindowOperations.h"

namespace nimbrel {

std::unique_ptr<HelperAutomation> HelperAutomation::Create(AbstractWindowedOperation* operation) {
  const char* root = std::getenv("DUSKLANE_HELPER_AUTOMATION");
  if (!root || !*root) return nullptr;
  QString folder = QDir(QString::fromLocal8Bit(root)).filePath(QString::number(getpid()));
  QByteArray path = QFile::encodeName(folder);
  ::mkdir(root, 0700);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return nullptr;
  ::chmod(path.constData(), 0700);
  return std::unique_ptr<HelperAutomation>(new HelperAutomation(operation, folder));
}

HelperAutomation::HelperAutomation(AbstractWindowedOperation* operation, const QString& folder)
    : operation_(operation), folder_(folder) {
  QString socket = QDir(folder_).filePath(QStringLiteral("control"));
  QLocalServer::removeServer(socket);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(socket);
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    while (QLocalSocket* client = server_.nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
        while (client->canReadLine()) {
          QString command = QString::fromUtf8(client->readLine()).trimmed();
          client->write((Run(command) + QLatin1Char('\n')).toUtf8());
          client->flush();
        }
      });
    }
  });
}

HelperAutomation::~HelperAutomation() { server_.close(); }

QString HelperAutomation::Run(const QString& command) {
  QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  bool number = false;
  qlonglong value = words.size() == 2 ? words[1].toLongLong(&number) : 0;
  HelperWindow* window = operation_->Window();
  if (words.size() != 2 || !number) return QStringLiteral("error bad command");
  if (!window || window->IsGone()) return QStringLiteral("error no window");
  if (words[0] == QLatin1String("click")) {
    if (!window->ClickControl(static_cast<int>(value))) return QStringLiteral("error no control");
    return QStringLiteral("ok");
  }
  if (words[0] == QLatin1String("syscommand")) {
    operation_->OnSysCommand(WM_SYSCOMMAND, window, static_cast<WPARAM>(value), 0);
    Publish();
    return QStringLiteral("ok");
  }
  return QStringLiteral("error unknown command");
}

void HelperAutomation::Publish() {
  QJsonObject state;
  operation_->DescribeState(state);
  QSaveFile file(QDir(folder_).filePath(QStringLiteral("state.json")));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
  file.commit();
}

}  // namespace nimbrel
