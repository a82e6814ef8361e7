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

// Polls Progress, a count of work done or left, until it equals Target
// (true). False only once the count has not moved for Milliseconds: a busy
// machine gets as long as the work goes on, a stuck one fails.
template <typename F>
bool WaitForProgress(F&& progress, long long target, int milliseconds = 30000) {
  long long last = progress();
  auto moved = std::chrono::steady_clock::now();
  while (last != target) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long now = progress();
    if (now != last) {
      last = now;
      moved = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - moved > std::chrono::milliseconds(milliseconds)) {
      return false;
    }
  }
  return true;
}

}  // namespace servertest
