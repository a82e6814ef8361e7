// Files made unwritable for a scope through the file system's immutable
// flag, as an administrator's `chattr +i` makes them: not even root may
// write them then. Setting the flag needs root and a file system that keeps
// it (ext4, xfs, btrfs); where either is missing, Set says so and the test
// skips.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

class ImmutableFiles {
 public:
  ImmutableFiles() = default;
  ImmutableFiles(const ImmutableFiles&) = delete;
  ImmutableFiles& operator=(const ImmutableFiles&) = delete;
  ~ImmutableFiles() { Clear(); }

  // Sets the flag on every file; false, with the reason in Error and none
  // of them left flagged, when one cannot take it.
  bool Set(const std::vector<std::filesystem::path>& Files, std::string* Error = nullptr) {
    for (const std::filesystem::path& File : Files) {
      if (!Change(File, true)) {
        if (Error) *Error = File.string() + ": " + std::strerror(errno);
        Clear();
        return false;
      }
      flagged_.push_back(File);
    }
    return true;
  }
  // Clears the flag of every file Set flagged.
  void Clear() {
    for (const std::filesystem::path& File : flagged_) Change(File, false);
    flagged_.clear();
  }

 private:
  static bool Change(const std::filesystem::path& File, bool On) {
    const int Fd = ::open(File.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) return false;
    int Flags = 0;
    bool Done = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
    if (Done) {
      Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
      Done = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
    }
    const int Saved = errno;
    ::close(Fd);
    errno = Saved;
    return Done;
  }

  std::vector<std::filesystem::path> flagged_;
};

}  // namespace test
