// The folder selection dialog of the programs.
#pragma once

#include <QString>

class QWidget;

// A dialog titled "Select directory" that shows folders only (NewStyle also
// offers to make a new folder). On a choice, Path gets the folder in the
// form the programs show paths ("C:\..." on the machine's drive, else the
// POSIX path) and the answer is true; on cancel Path stays as it was.
bool BrowseForFolder(QWidget* Owner, QString& Path, bool NewStyle);
