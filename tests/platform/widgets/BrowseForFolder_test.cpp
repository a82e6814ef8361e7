#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "TestFolders.h"
#include "widgets/BrowseForFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs Answer on the folder dialog once it is shown modally.
void WhenShown(std::function<void(QFileDialog*)> Answer) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, Answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Answer(dialog);
  });
  timer->start();
}

class BrowseForFolderTest : public ::testing::TestWithParam<bool> {};

TEST_P(BrowseForFolderTest, AChosenFolderComesBackInTheFormTheProgramsShow) {
  test::ScopedMachineRoot machine;
  const fs::path onDrive = machine / "drives" / "C" / "Backups";
  fs::create_directories(onDrive);
  test::TempFolder elsewhere;

  struct Case {
    fs::path folder;
    QString expected;
  };
  const Case cases[] = {{onDrive, QStringLiteral("C:\\Backups")},
                        {elsewhere.path(), QString::fromStdString(elsewhere.path().string())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    QFileDialog::Options seen;
    WhenShown([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select directory"));
      EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
      seen = dialog->options();
      // Inside the folder with nothing selected, Choose takes the folder
      // itself; selecting it from its parent would race the dialog's
      // folder listing, which fills in the background.
      dialog->setDirectory(QString::fromStdString(c.folder.string()));
      static_cast<QDialog*>(dialog)->accept();  // as the Choose button does
    });
    QString path = QStringLiteral("unchanged");
    EXPECT_TRUE(BrowseForFolder(nullptr, path, GetParam()));
    EXPECT_EQ(path, c.expected);
    EXPECT_TRUE(seen.testFlag(QFileDialog::ShowDirsOnly));
    // Only the new style lets the user make a folder.
    EXPECT_EQ(seen.testFlag(QFileDialog::ReadOnly), !GetParam());
  }
}

TEST_P(BrowseForFolderTest, CancelLeavesThePath) {
  WhenShown([](QFileDialog* dialog) { dialog->reject(); });
  QString path = QStringLiteral("C:\\Kept");
  EXPECT_FALSE(BrowseForFolder(nullptr, path, GetParam()));
  EXPECT_EQ(path, QStringLiteral("C:\\Kept"));
}

INSTANTIATE_TEST_SUITE_P(Styles, BrowseForFolderTest, ::testing::Bool());

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
