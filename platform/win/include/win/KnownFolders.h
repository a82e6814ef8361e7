// The machine root, the known folders and Windows paths inside the machine.
//
// Every process belongs to one simulated machine: a folder named by
// DUSKLANE_MACHINE_ROOT. Its drives live under drives/<letter>/, so the
// Windows path "C:\ProgramData" is <root>/drives/C/ProgramData on disk.
// Folders travel through the system as Windows paths; only the calls that
// touch the disk map them (WinPathToHost).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win/WinTypes.h"

constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;

// The machine root: DUSKLANE_MACHINE_ROOT made absolute, else
// $XDG_DATA_HOME/dusklane/machine (~/.local/share/dusklane/machine), which is
// created on first use so that a program started by hand finds its folders.
std::filesystem::path MachineRoot();

// The SAM-compatible name of the account the process runs as.
std::u16string CurrentUserName();

// The Windows path of a known folder (not created). E_INVALIDARG for a CSIDL
// this machine does not have.
HRESULT SHGetFolderPathW(void* hwnd, int csidl, void* token, DWORD flags, std::u16string& path);

// Maps a path to the disk. "X:\a\b" (either separator) becomes
// <root>/drives/X/a/b; "." and ".." resolve lexically and never rise above the
// drive; a component missing as spelled matches an existing entry that
// differs only in the case of A to Z. An absolute POSIX path is taken as it
// is; a relative path stays relative.
std::filesystem::path WinPathToHost(std::u16string_view path);

// The Windows form of a file under <root>/drives/X, if it is there.
std::optional<std::u16string> HostPathToWin(const std::filesystem::path& path);

// The Windows form when the file lies on a drive of the machine, else its
// POSIX form.
std::u16string HostPathToDisplay(const std::filesystem::path& path);

// The running program's file.
std::filesystem::path ProgramFilePath();
