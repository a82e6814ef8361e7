// Waiting in a test for a condition that another thread or process makes
// true, polling it every 20 ms up to a limit.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test {

inline bool Eventually(const std::function<bool()>& Condition,
                       std::chrono::milliseconds Timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + Timeout;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test
