// Temporary folders and machine roots for tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace test {

// A new, empty folder under the system's temporary folder, removed with
// everything in it at the end of the scope.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "dusklane-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Points DUSKLANE_MACHINE_ROOT at a fresh temporary machine for the scope and
// restores the variable afterwards.
class ScopedMachineRoot {
 public:
  ScopedMachineRoot() : folder_("dusklane-machine") {
    if (const char* old = ::getenv("DUSKLANE_MACHINE_ROOT")) old_ = old;
    ::setenv("DUSKLANE_MACHINE_ROOT", folder_.path().c_str(), 1);
  }
  ~ScopedMachineRoot() {
    if (old_) ::setenv("DUSKLANE_MACHINE_ROOT", old_->c_str(), 1);
    else ::unsetenv("DUSKLANE_MACHINE_ROOT");
  }

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder_ / relative; }

 private:
  TempFolder folder_;
  std::optional<std::string> old_;
};

// The file's bytes; empty when it cannot be read, as a /proc file of a
// process that ended while it was read. Read in blocks into room made once
// for the file's size: byte by byte, a program of tens of megabytes takes
// seconds.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  try {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error) bytes.reserve(static_cast<std::size_t>(size));
    std::vector<char> block(1 << 16);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
      bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
  } catch (const std::ios_base::failure&) {
    return {};
  }
  return in.bad() ? std::string() : bytes;
}

// A little-endian UTF-16 file's text, as the client writes its log.
inline std::u16string ReadUtf16(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace test
