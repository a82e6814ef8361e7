// The folder dialog a control opens, answered from the event loop as a user
// would: a folder chosen, or Cancel.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace test {

// What the dialog showed.
struct TFolderDialogSeen {
  QString Title;
  bool FoldersOnly = false;
};

// Runs Open, which shows the dialog modally, and answers the dialog with
// Folder chosen, or with Cancel when Folder is empty.
inline TFolderDialogSeen AnswerFolderDialog(const std::function<void()>& Open, const std::filesystem::path& Folder) {
  TFolderDialogSeen seen;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll.stop();
    seen.Title = dialog->windowTitle();
    seen.FoldersOnly = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
    if (Folder.empty()) {
      static_cast<QDialog*>(dialog)->reject();
      return;
    }
    dialog->setDirectory(QString::fromStdString(Folder.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  poll.start();
  Open();
  return seen;
}

}  // namespace test
