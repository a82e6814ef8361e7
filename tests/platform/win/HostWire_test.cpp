#include "win/HostWire.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Frame(const std::string& payload) {
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  return frame + payload;
}

struct FramingCase {
  const char* name;
  std::vector<std::string> writes;  // what the sender writes, one write each
  std::vector<std::string> frames;  // the frames read before Next answers false
  std::size_t limit = hostwire::kMaxFrame;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ReadsEachFrameWhateverTheWritesAndStopsAtTheEnd) {
  const FramingCase& c = GetParam();
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // The writes come while the reader reads, so a frame may arrive in pieces.
  std::thread sender([&] {
    for (const std::string& bytes : c.writes) {
      ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      std::this_thread::yield();
    }
    ::close(fds[1]);
  });
  hostwire::FrameReader reader(fds[0]);
  std::vector<std::string> got;
  std::string payload;
  while (reader.Next(payload, c.limit)) got.push_back(payload);
  sender.join();
  ::close(fds[0]);
  EXPECT_EQ(got, c.frames);
}

const std::string kBig(200'000, 'b');

INSTANTIATE_TEST_SUITE_P(
    HostWire, Framing,
    ::testing::Values(
        FramingCase{"TwoFramesInOneWrite", {Frame("one") + Frame("two")}, {"one", "two"}},
        FramingCase{"AFrameInPieces", {Frame("pieces").substr(0, 2), Frame("pieces").substr(2, 5),
                                       Frame("pieces").substr(7)}, {"pieces"}},
        FramingCase{"AFrameAndTheStartOfTheNext", {Frame("first") + Frame("second").substr(0, 6),
                                                   Frame("second").substr(6)}, {"first", "second"}},
        FramingCase{"EmptyFrames", {Frame("") + Frame("") + Frame("x")}, {"", "", "x"}},
        FramingCase{"AFrameLargerThanAReadBlock", {Frame(kBig) + Frame("after")}, {kBig, "after"}},
        FramingCase{"CutShortInsideAFrame", {Frame("whole") + Frame("cut").substr(0, 5)}, {"whole"}},
        FramingCase{"CutShortInsideAHeader", {Frame("whole") + Frame("cut").substr(0, 2)}, {"whole"}},
        FramingCase{"OverTheLimit", {Frame("fits") + Frame("too long")}, {"fits"}, 4}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// Frames sent through a socket and through a pipe (which takes no socket
// calls) arrive whole and in order, whatever their size.
TEST(HostWire, SentFramesArriveWholeOverASocketAndAPipe) {
  const std::vector<std::string> payloads = {"", "abc", kBig, std::string(3u << 20, 'm'), "last"};
  for (bool pipe : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe ? ::pipe2(fds, O_CLOEXEC) : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::thread sender([&] {
      for (const std::string& payload : payloads) EXPECT_TRUE(hostwire::SendFrame(fds[1], payload));
      ::close(fds[1]);
    });
    hostwire::FrameReader reader(fds[0]);
    std::vector<std::string> got;
    std::string payload;
    while (reader.Next(payload)) got.push_back(payload);
    sender.join();
    ::close(fds[0]);
    EXPECT_TRUE(got == payloads) << (pipe ? "pipe" : "socket") << ": " << got.size() << " frames";
  }
}

// A send that a signal cuts short after part of a frame went out goes on
// with the rest.
TEST(HostWire, AFrameCutShortByASignalIsSentOnWhole) {
  struct sigaction quiet{}, old{};
  quiet.sa_handler = [](int) {};  // no SA_RESTART: the send returns what it sent
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::string payload(4u << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 251);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(hostwire::SendFrame(fds[1], payload));
    EXPECT_TRUE(hostwire::SendFrame(fds[1], "after"));
    sent = true;
    ::close(fds[1]);
  });
  // Nothing reads yet: the sender waits in the middle of the frame when the
  // signals come.
  for (int i = 0; i < 5 && !sent; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(sender.native_handle(), SIGUSR1);
  }
  hostwire::FrameReader reader(fds[0]);
  std::string first, second, none;
  EXPECT_TRUE(reader.Next(first));
  EXPECT_TRUE(reader.Next(second));
  EXPECT_FALSE(reader.Next(none));
  sender.join();
  ::close(fds[0]);
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(first == payload) << first.size() << " bytes";
  EXPECT_EQ(second, "after");
}

}  // namespace
