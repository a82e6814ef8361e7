// File and folder helpers. Paths are Windows paths ("C:\ProgramData\...") or
// absolute POSIX paths; they are mapped to the disk only here.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>

constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint32_t faAnyFile = 511;

// The disk path of a Windows or POSIX path.
std::filesystem::path HostPath(const QString& Path);

// The folder without trailing separators (a bare root, "/" or "X:\",
// keeps its own).
QString ExcludeTrailingPathDelimiter(const QString& Folder);

bool FileExists(const QString& FileName);
bool DirectoryExists(const QString& Folder);
// Creates the folder with every missing parent; True when it exists after.
bool ForceDirectories(const QString& Folder);

// Windows wildcard match ('*', '?') without regard to case; "*.*" also
// matches names without a dot.
bool MatchesMask(const QString& Name, const QString& Mask);

bool IsRealEntryName(const QString& Name);

int DeleteFilesByMask(const QString& Folder, const QString& Mask);
bool DeleteFolder(const QString& Folder);
QString GetSpecialFolderPath(int CSIDL);

// Adds, in name order without regard to case, every real entry of Folder
// that matches Mask and shares a bit with Attributes (folder 0x10, file
// 0x20, read-only 0x01). 0 on success, also when nothing matches, else the
// Windows error code of the search.
std::uint32_t ListFolderEntries(const QString& Folder, QStringList& List, std::uint32_t Attributes,
                                const QString& Mask);
std::uint32_t ListFolder(const QString& Folder, QStringList& List, const QString& Mask);

// Appends the text's UTF-16LE code units (no byte-order mark).
bool AppendTextToFile(const QString& FileName, const QString& Text);
bool AppendStringsToFile(const QString& FileName, const QStringList& Lines);

// Copies every entry of Source into Destination, folders recursively,
// overwriting files of the same name. False when Source is missing or
// Destination cannot be created; single copy failures are not reported.
bool CopyFolder(const QString& Source, const QString& Destination);
