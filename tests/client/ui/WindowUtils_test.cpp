#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHeaderView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QStandardItemModel>
#include <QTreeView>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Exception_Unit.h"
#include "TestFolders.h"
#include "WindowUtils_Unit.h"

namespace {

namespace fs = std::filesystem;

class WindowUtilsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetMainForm(nullptr); }
};

TEST_F(WindowUtilsTest, CenterOnMainFormKeepsTheFormOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget form;
  EXPECT_FALSE(CenterOnMainForm(&form));

  QWidget main;
  main.setGeometry(0, 100, 200, 200);
  SetMainForm(&main);
  struct Case {
    QSize form;
    QPoint expected;
  };
  const Case cases[] = {
      {{100, 50}, {50, 175}},                                          // over the main form's centre
      {{400, 100}, {0, 150}},                                          // would start left of the screen
      {{screen.width() + 200, 100}, {-200, 150}},                      // wider than the screen: ends at its edge
      {{100, screen.height() + 40}, {50, -40}},                        // taller likewise
  };
  for (const Case& c : cases) {
    form.resize(c.form);
    EXPECT_TRUE(CenterOnMainForm(&form));
    EXPECT_EQ(form.pos(), c.expected) << c.form.width() << "x" << c.form.height();
  }

  main.show();
  main.showMinimized();
  form.resize(100, 60);
  EXPECT_TRUE(CenterOnMainForm(&form));
  EXPECT_EQ(form.pos(), QPoint(screen.width() / 2 - 50, screen.height() / 2 - 30));
}

// A modal dialog that records the order in which dialogs close.
class TRecordingDialog : public QDialog {
 public:
  TRecordingDialog(const QString& Name, QStringList& Closed, bool Refuse = false)
      : Closed(Closed), Refuse(Refuse) {
    setObjectName(Name);
    setModal(true);
  }
  void closeEvent(QCloseEvent* Event) override {
    if (Refuse) {
      Event->ignore();
      return;
    }
    Closed.append(objectName());
    QDialog::closeEvent(Event);
  }

 private:
  QStringList& Closed;
  bool Refuse;
};

TEST_F(WindowUtilsTest, CloseModalFormsClosesTheNewestFirstAndOnlyOnTheMainThread) {
  QStringList closed;
  TRecordingDialog first(QStringLiteral("first"), closed), second(QStringLiteral("second"), closed);
  first.show();
  second.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &second);

  std::string message;
  std::thread worker([&] {
    try {
      CloseModalForms();
    } catch (const Exception& e) {
      message = e.GetMessage().toStdString();
    }
  });
  worker.join();
  EXPECT_EQ(message, "CloseModalForms cannot be called from threads.");
  EXPECT_TRUE(first.isVisible() && second.isVisible());

  CloseModalForms();
  EXPECT_EQ(closed, (QStringList{"second", "first"}));
  EXPECT_FALSE(first.isVisible() || second.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // A form that refuses to close ends the walk instead of looping.
  TRecordingDialog stubborn(QStringLiteral("stubborn"), closed, true);
  stubborn.show();
  CloseModalForms();
  EXPECT_TRUE(stubborn.isVisible());
}

TEST_F(WindowUtilsTest, ExpandRootNodesOpensTheTopLevelOnly) {
  QStandardItemModel model;
  auto* network = new QStandardItem(QStringLiteral("Network"));
  auto* domain = new QStandardItem(QStringLiteral("CORP"));
  domain->appendRow(new QStandardItem(QStringLiteral("PC1")));
  network->appendRow(domain);
  model.appendRow(network);
  model.appendRow(new QStandardItem(QStringLiteral("Custom groups")));
  QTreeView tree;
  tree.setModel(&model);
  ExpandRootNodes(&tree);
  EXPECT_TRUE(tree.isExpanded(network->index()));
  EXPECT_FALSE(tree.isExpanded(domain->index()));
  EXPECT_FALSE(tree.isExpanded(model.index(1, 0)));
  EXPECT_TRUE(tree.updatesEnabled());
}

TEST_F(WindowUtilsTest, TreeNodesSortByKindThenByName) {
  // Column 0 the visible name, column 1 the hidden kind the trees sort by.
  QStandardItemModel model;
  auto row = [&](const QString& name, const QVariant& kind) {
    auto* kindItem = new QStandardItem;
    kindItem->setData(kind, Qt::DisplayRole);
    model.appendRow({new QStandardItem(name), kindItem});
    return model.index(model.rowCount() - 1, 0);
  };
  const QModelIndex pc1 = row(QStringLiteral("PC1"), 3);
  const QModelIndex pc1Again = row(QStringLiteral("pc1"), 3);
  const QModelIndex pc2 = row(QStringLiteral("PC2"), 3);
  const QModelIndex corp = row(QStringLiteral("ZORP"), 1);
  const QModelIndex blank = row(QString(), 3);
  const QModelIndex noKind = row(QStringLiteral("A"), QVariant());
  QTreeView tree;
  tree.setModel(&model);

  struct Case {
    QModelIndex a, b;
    int expected;
  };
  const Case cases[] = {{pc1, pc1Again, 0}, {corp, pc1, -1}, {pc1, corp, 1},   {pc1, pc2, -1},
                        {blank, pc1, -1},   {noKind, corp, -1}, {pc2, blank, 1}};
  for (const Case& c : cases) {
    const int order = CompareTreeListNodes(&tree, 1, c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.expected) << c.a.row() << " " << c.b.row();
  }
  // Names sorted descending reverse within a kind; kinds keep their order.
  tree.header()->setSortIndicatorShown(true);
  tree.header()->setSortIndicator(0, Qt::DescendingOrder);
  EXPECT_GT(CompareTreeListNodes(&tree, 1, pc1, pc2), 0);
  EXPECT_LT(CompareTreeListNodes(&tree, 1, corp, pc1), 0);
}

// Reads lines of the peer until one equals Wanted.
bool WaitForLine(QProcess& Peer, const QByteArray& Wanted) {
  QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    while (Peer.canReadLine())
      if (Peer.readLine().trimmed() == Wanted) return true;
    Peer.waitForReadyRead(100);
  }
  return false;
}

TEST_F(WindowUtilsTest, ActivateWindowByClassBringsAnotherProcessesWindowForward) {
  test::ScopedMachineRoot machine;
  EXPECT_FALSE(ActivateWindowByClass(QStringLiteral("TNoSuchForm")));

  QProcess peer;
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peer.start(QStringLiteral(WINDOW_CLASS_PEER), {QStringLiteral("TPeerMainForm")});
  ASSERT_TRUE(peer.waitForStarted());
  ASSERT_TRUE(WaitForLine(peer, "ready"));

  const fs::path socket = machine / "run" / "windows" / ("TPeerMainForm." + std::to_string(peer.processId()) + ".sock");
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);  // the owner's alone

  EXPECT_TRUE(ActivateWindowByClass(QStringLiteral("tpeermainform")));
  EXPECT_TRUE(WaitForLine(peer, "active"));
  peer.closeWriteChannel();
  ASSERT_TRUE(peer.waitForFinished(10000));
  // Marker and socket go with the window.
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(ActivateWindowByClass(QStringLiteral("TPeerMainForm")));
}

TEST_F(WindowUtilsTest, AWindowOfThisProcessIsActivatedDirectly) {
  test::ScopedMachineRoot machine;
  QWidget form, other;
  ASSERT_TRUE(RegisterWindowClass(&form, QStringLiteral("TOwnForm")));
  form.show();
  other.show();
  ASSERT_TRUE(ForceForegroundWindow(&other));
  EXPECT_FALSE(form.isActiveWindow());
  EXPECT_TRUE(ActivateWindowByClass(QStringLiteral("TOwnForm")));
  EXPECT_TRUE(form.isActiveWindow());
  EXPECT_FALSE(RegisterWindowClass(&other, QStringLiteral("../escape")));
}


// A second start asks for the window and hangs up as soon as it has its
// answer, while the window is still waiting to become active (here it never
// does, being hidden), and while the window's process is inside a server
// call's own event loop. The hang-up must not free the connection under its
// own handler: the handler returns to a live connection, whose later
// listeners hear it too.
TEST_F(WindowUtilsTest, APeerThatHangsUpDuringTheActivationLeavesItsConnectionAliveUnderItsHandler) {
  test::ScopedMachineRoot machine;
  QWidget form;
  ASSERT_TRUE(RegisterWindowClass(&form, QStringLiteral("TQuietForm")));
  auto* server = form.findChild<QLocalServer*>();
  ASSERT_NE(server, nullptr);
  int heard = 0;
  // After the window's own listeners.
  QObject::connect(server, &QLocalServer::newConnection, &form, [&] {
    for (QLocalSocket* connection : server->findChildren<QLocalSocket*>())
      if (!connection->property("heard").isValid()) {
        connection->setProperty("heard", true);
        QObject::connect(connection, &QLocalSocket::readyRead, &form, [&heard] { ++heard; });
      }
  });
  const std::string path =
      (machine / "run" / "windows" / ("TQuietForm." + std::to_string(::getpid()) + ".sock")).string();
  std::string answer;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, "activate\n", 9) == 9) {
      char buffer[16];
      for (ssize_t n; answer.find('\n') == std::string::npos && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    done = true;
  });
  // A posted call that waits in an event loop of its own, within the main
  // loop.
  QEventLoop outer;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        QEventLoop call;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &call, [&] {
          if (done) call.quit();
        });
        poll.start(10);
        QTimer::singleShot(10000, &call, &QEventLoop::quit);
        call.exec();
        outer.quit();
      },
      Qt::QueuedConnection);
  outer.exec();
  peer.join();
  EXPECT_EQ(answer, "ok\n");
  // The activation's wait and the hang-up run their course.
  QDeadlineTimer settle(1500);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(server->findChildren<QLocalSocket*>().isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
