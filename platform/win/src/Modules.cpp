/*
 * Emulates module loading. A fixed table of built-in system libraries answers LoadLibraryW,
 * GetModuleHandleW and GetProcAddress without touching disk: a module's handle is the address of
 * its table entry, and each function is offered only when the configured Windows version has it.
 * Other names resolve to host files, which are checked for a complete ELF image and loaded with
 * dlopen. GetProcAddress tells the two kinds apart by comparing the handle with the table's
 * addresses.
 */
#include "win/Modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "win/Icons.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/NetworkApi.h"
#include "win/Registry.h"
#include "win/Sessions.h"
#include "win/SystemInfo.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

// Whether the configured machine has a function.
using Availability = bool (*)(const MachineConfig&);

bool Always(const MachineConfig&) { return true; }
bool From51(const MachineConfig& m) { return m.VersionAtLeast(5, 1); }
bool From60(const MachineConfig& m) { return m.VersionAtLeast(6, 0); }
// True from 6.0 on, and also on 64-bit 5.2. For example, 5.2 on 64-bit gives yes, 5.2 on 32-bit
// gives no, and 5.1 on 64-bit gives no.
bool DeleteKeyExPresent(const MachineConfig& m) {
  return m.VersionAtLeast(6, 0) || (m.is64Bit && m.majorVersion == 5 && m.minorVersion == 2);
}

struct SystemFunction {
  const char* name;
  FARPROC address;
  Availability available;
};

struct SystemModule {
  const char16_t* name;  // without ".dll", lower case
  std::span<const SystemFunction> functions;
};

// Callers must cast the result back to the function's exact type before calling it.
template <typename F>
FARPROC Proc(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// Plain arrays, made on first use and never freed: their addresses are the
// modules' handles, valid through the process's end, and a library that
// carries this file leaves nothing on the heap when it is unloaded.
std::span<const SystemModule> SystemModules() {
  static const SystemFunction kNetapi32[] = {{"NetServerGetInfo", Proc(&NetServerGetInfo), Always},
                                             {"NetWkstaGetInfo", Proc(&NetWkstaGetInfo), Always},
                                             {"NetWkstaTransportEnum", Proc(&NetWkstaTransportEnum), Always},
                                             {"NetRenameMachineInDomain", Proc(&NetRenameMachineInDomain), Always},
                                             {"DsGetDcNameW", Proc(&DsGetDcNameW), Always},
                                             {"NetApiBufferFree", Proc(&NetApiBufferFree), Always}};
  // Offered under the Windows names while pointing at WsGetAddrInfo and WsFreeAddrInfo.
  static const SystemFunction kWs2_32[] = {{"getaddrinfo", Proc(&WsGetAddrInfo), From51},
                                           {"freeaddrinfo", Proc(&WsFreeAddrInfo), From51}};
  static const SystemFunction kIphlpapi[] = {{"SendARP", Proc(&SendARP), Always},
                                             {"GetBestInterface", Proc(&GetBestInterface), Always},
                                             {"ResolveIpNetEntry2", Proc(&ResolveIpNetEntry2), From60}};
  static const SystemFunction kAdvapi32[] = {{"RegDeleteKeyExW", Proc(&RegDeleteKeyExW), DeleteKeyExPresent},
                                             {"RegDeleteKeyW", Proc(&RegDeleteKeyW), Always},
                                             {"RegOpenKeyExW", Proc(&RegOpenKeyExW), Always},
                                             {"RegCloseKey", Proc(&RegCloseKey), Always},
                                             {"GetUserNameW", Proc(&GetUserNameW), Always}};
  static const SystemFunction kKernel32[] = {
      {"GetSystemWow64DirectoryW", Proc(&GetSystemWow64DirectoryW), From51},
      {"GetComputerNameW", Proc(&GetComputerNameW), Always},
      {"WTSGetActiveConsoleSessionId", Proc(&WTSGetActiveConsoleSessionId), From51},
      {"ProcessIdToSessionId", Proc(&ProcessIdToSessionId), Always}};
  static const SystemFunction kSecur32[] = {{"GetUserNameExW", Proc(&GetUserNameExW), Always}};
  static const SystemFunction kShell32[] = {{"SHGetStockIconInfo", Proc(&SHGetStockIconInfo), From60}};
  static const SystemFunction kWtsapi32[] = {
      {"WTSEnumerateSessionsW", Proc(&WTSEnumerateSessionsW), From51},
      {"WTSQuerySessionInformationW", Proc(&WTSQuerySessionInformationW), From51},
      {"WTSQueryUserToken", Proc(&WTSQueryUserToken), From51},
      {"WTSFreeMemory", Proc(&WTSFreeMemory), From51}};

  // Names are in the form FindSystemModule compares against: lower case, without ".dll".
  static const SystemModule kSystemModules[] = {
      {u"netapi32", kNetapi32}, {u"ws2_32", kWs2_32},   {u"iphlpapi", kIphlpapi}, {u"advapi32", kAdvapi32},
      {u"kernel32", kKernel32}, {u"secur32", kSecur32}, {u"shell32", kShell32},   {u"wtsapi32", kWtsapi32}};
  return kSystemModules;
}

const SystemModule* FindSystemModule(std::u16string_view name) {
  std::u16string base(name);
  // Strips a ".dll" suffix compared by SameTextAZ: "WS2_32.DLL" finds "ws2_32". A name that is
  // only ".dll" (size 4) is not stripped.
  if (base.size() > 4 && SameTextAZ(std::u16string_view(base).substr(base.size() - 4), u".dll"))
    base.resize(base.size() - 4);
  for (const SystemModule& module : SystemModules())
    if (SameTextAZ(base, module.name)) return &module;
  return nullptr;
}

// Only the table's own addresses match, so dlopen handles fall through.
const SystemModule* AsSystemModule(HMODULE module) {
  for (const SystemModule& m : SystemModules())
    if (module == &m) return &m;
  return nullptr;
}

// The file a library name means; empty when it would need a search.
fs::path LibraryFile(std::u16string_view name) {
  // "C:\x" maps through WinPathToHost and "/x" is taken as is. A bare name such as "a.dll" sits
  // beside the program, while "sub\a.dll" or "C:a" give an empty path.
  const bool drive = name.size() >= 3 && name[1] == u':' && (name[2] == u'\\' || name[2] == u'/');
  if (drive) return WinPathToHost(name);
  if (!name.empty() && name[0] == u'/') return fs::path(Utf16ToUtf8(name));
  if (!name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos)
    return ProgramFilePath().parent_path() / Utf16ToUtf8(name);
  return fs::path();
}

// Reads Size bytes at Offset; false when the file holds fewer.
bool ReadAt(int fd, std::uint64_t Offset, void* Buffer, std::size_t Size) {
  auto* bytes = static_cast<char*>(Buffer);
  while (Size > 0) {
    // Loops over short reads and EINTR; reaching end of file (0) fails.
    const ssize_t n = ::pread(fd, bytes, Size, static_cast<off_t>(Offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    Offset += static_cast<std::uint64_t>(n);
    Size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether [Offset, Offset + Count * Size) lies within a file of FileSize
// bytes, without overflow.
bool Within(std::uint64_t Offset, std::uint64_t Count, std::uint64_t Size, std::uint64_t FileSize) {
  // Dividing first keeps Count * Size from overflowing: FileSize 100, Size 56 and Count 2 fail
  // because 100/56 is 1. Once Offset <= FileSize holds, the subtraction cannot wrap. Size 0 checks
  // only the offset.
  if (Size != 0 && Count > (FileSize / Size)) return false;
  return Offset <= FileSize && Count * Size <= FileSize - Offset;
}

// Whether a library's file holds all that its headers declare. The loader
// maps the declared ranges: a file cut short maps pages that a first touch
// turns into SIGBUS, so such a file must never reach it.
bool WholeLibraryFile(const fs::path& File) {
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfW(Ehdr) header{};
  if (!ReadAt(fd, 0, &header, sizeof header)) return false;
  // The class must match the process's pointer size, so a 32-bit ELF is refused in a 64-bit
  // process. Program headers must have the native entry size, and there must be at least one.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_VERSION] != EV_CURRENT || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
    return false;
  if (!Within(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), size)) return false;
  // The section table is checked only when one is declared (nonzero offset), using its declared
  // entry size.
  if (header.e_shoff != 0 && !Within(header.e_shoff, header.e_shnum, header.e_shentsize, size)) return false;
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!ReadAt(fd, header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) return false;
  for (const ElfW(Phdr) & segment : segments)
    if (segment.p_type != PT_NULL && !Within(segment.p_offset, 1, segment.p_filesz, size)) return false;
  return true;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The built-in table is searched first, so "kernel32.dll" never reaches disk.
  if (const SystemModule* module = FindSystemModule(fileName)) return const_cast<SystemModule*>(module);
  fs::path file = LibraryFile(fileName);
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!WholeLibraryFile(file)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // RTLD_NOW binds every symbol at load, so an unresolved one fails here as ERROR_BAD_EXE_FORMAT.
  // RTLD_LOCAL keeps the library's symbols from resolving references of libraries loaded later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return handle;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;  // never unloaded: a thread of the library may still run
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (!module || !procName) {
    SetLastError(!module ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Names match case-sensitively. A known function that the configured version lacks fails with
  // ERROR_PROC_NOT_FOUND, just like an unknown one. The configuration is reread on each call.
  if (const SystemModule* system = AsSystemModule(module)) {
    for (const SystemFunction& f : system->functions) {
      if (std::strcmp(f.name, procName) == 0) {
        if (f.available(LoadMachineConfig())) return f.address;
        break;
      }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Clears any earlier dlerror state before the lookup. dlsym on a handle also searches the
  // libraries that module depends on.
  dlerror();
  void* symbol = dlsym(module, procName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  // Null gives the program's handle. RTLD_NOLOAD returns a handle only for a library already
  // loaded and never loads one.
  if (!moduleName) return dlopen(nullptr, RTLD_NOW);
  if (const SystemModule* module = FindSystemModule(moduleName)) return const_cast<SystemModule*>(module);
  fs::path file = LibraryFile(moduleName);
  void* handle = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
  return handle;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string name;
  if (!module) {
    name = HostPathToDisplay(ProgramFilePath());
  } else if (const SystemModule* system = AsSystemModule(module)) {
    name = u"C:\\Windows\\System32\\" + std::u16string(system->name) + u".dll";
  } else {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // The main program's link map has an empty name, so the program path is used for it.
    name = map->l_name && *map->l_name ? HostPathToDisplay(map->l_name) : HostPathToDisplay(ProgramFilePath());
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Truncates and returns size: a 6-character name with size 5 copies 4 characters and a
  // terminator, then returns 5.
  if (name.size() + 1 > size) {
    std::copy(name.begin(), name.begin() + (size - 1), fileName);
    fileName[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(name.begin(), name.end(), fileName);
  fileName[name.size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  // On success the length is returned without the terminator.
  return static_cast<DWORD>(name.size());
}
