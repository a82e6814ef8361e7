// Waiting for a condition in the control server's tests.
#pragma once

#include <chrono>
#include <thread>

namespace servertest {

// Polls Condition until it holds (true) or Milliseconds have passed (false).
template <typename F>
bool WaitFor(F&& condition, int milliseconds = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace servertest
