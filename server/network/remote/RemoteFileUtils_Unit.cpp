/*
 * Creates, deletes and copies folders and files through the wide-character Win32 file calls, which
 * take local and UNC paths alike; ForceRemoteDirectories makes missing parents first by recursion.
 */
#include "RemoteFileUtils_Unit.h"

#include "win/Files.h"
#include "win/WinError.h"

namespace {

std::u16string W(const QString& Text) { return Text.toStdU16String(); }

}  // namespace

bool ForceRemoteDirectories(const QString& Folder) {
  const DWORD Attributes = GetFileAttributesW(W(Folder).c_str());
  if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  // Cut > 2 keeps a drive root out of the recursion: "C:\A\B" recurses to "C:\A", whose cut at 2
  // stops there, and "C:\A" is created before "C:\A\B".
  const int Cut = Folder.lastIndexOf(u'\\');
  if (Cut > 2 && !ForceRemoteDirectories(Folder.left(Cut))) return false;
  // A folder that already exists, for instance one made meanwhile, counts as success.
  return CreateDirectoryW(W(Folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void DeleteRemoteFolder(const QString& Folder) {
  WIN32_FIND_DATAW Data;
  HANDLE Find = FindFirstFileW(W(Folder + QStringLiteral("\\*")).c_str(), &Data);
  if (Find != INVALID_HANDLE_VALUE) {
    do {
      // Directories, "." and ".." among them, are skipped, so a folder with subfolders is not
      // removed.
      if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(W(Folder + u'\\' + QString::fromUtf16(Data.cFileName)).c_str());
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
  }
  RemoveDirectoryW(W(Folder).c_str());
}

void RemoveRemoteDirectory(const QString& Folder) { RemoveDirectoryW(W(Folder).c_str()); }

DWORD CopyRemoteFile(const QString& Source, const QString& Target) {
  // FALSE lets the copy overwrite an existing target.
  return CopyFileW(W(Source).c_str(), W(Target).c_str(), FALSE) ? 0 : GetLastError();
}
