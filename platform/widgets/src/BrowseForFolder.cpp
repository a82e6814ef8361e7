/*
 * Shows a non-native directory picker and, on acceptance, stores the first chosen path in Path
 * after HostPathToDisplay; returns false on cancel or no selection.
 */
#include "widgets/BrowseForFolder.h"

#include <QFileDialog>

#include "win/KnownFolders.h"

bool BrowseForFolder(QWidget* Owner, QString& Path, bool NewStyle) {
  QFileDialog dialog(Owner, QStringLiteral("Select directory"));
  dialog.setFileMode(QFileDialog::Directory);
  QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
  // The old style offers no new folder.
  if (!NewStyle) options |= QFileDialog::ReadOnly;
  dialog.setOptions(options);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // Path is left untouched on every false return and is written only here.
  Path = QString::fromStdU16String(HostPathToDisplay(dialog.selectedFiles().first().toStdString()));
  return true;
}
