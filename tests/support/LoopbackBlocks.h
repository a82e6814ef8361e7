// Loopback blocks 127.a.b.0/24 for tests, each held through a lock file for
// the holder's life, so that tests and demos running side by side never
// draw the same one.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

// The loopback blocks a network uses, each held through a lock file for the
// network's life, so that networks of tests running side by side never
// draw the same one. A test process that dies lets its locks go.
class LoopbackBlocks {
 public:
  LoopbackBlocks() = default;
  LoopbackBlocks(const LoopbackBlocks&) = delete;
  LoopbackBlocks& operator=(const LoopbackBlocks&) = delete;
  ~LoopbackBlocks() { Release(); }

  // True when the blocks 127.a.b to 127.a.(b+count-1) are now this one's.
  bool Reserve(int a, int b, int count) {
    Release();
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path() / "dusklane-loopback-blocks";
    std::filesystem::create_directories(folder, ec);
    for (int k = 0; k < count; ++k) {
      const auto file = folder / ("127." + std::to_string(a) + "." + std::to_string(b + k));
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) ::close(fd);
        Release();
        return false;
      }
      fds_.push_back(fd);
    }
    return true;
  }

 private:
  void Release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
};

// One block of its own, 127.a.b, chosen at random: a test's servers listen
// on its addresses, on fixed ports, without meeting anyone else's.
class LoopbackBlock {
 public:
  LoopbackBlock() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      a_ = 1 + static_cast<int>(random() % 254);
      b_ = static_cast<int>(random() % 256);
      if (blocks_.Reserve(a_, b_, 1)) return;
    }
    throw std::runtime_error("no free loopback block");
  }
  // 127.a.b.n
  std::string Address(int n) const {
    return "127." + std::to_string(a_) + "." + std::to_string(b_) + "." + std::to_string(n);
  }

 private:
  LoopbackBlocks blocks_;
  int a_ = 0, b_ = 0;
};

}  // namespace test
