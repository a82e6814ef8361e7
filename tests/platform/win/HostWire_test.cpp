#include "win/HostWire.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "win/WinError.h"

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

// --- how a caller's exchanges wait ---

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The two ends of a TCP connection on 127.0.0.1: [0] the caller's, [1] the host's.
bool TcpPair(int fds[2]) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  fds[0] = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && fds[0] >= 0 && ::connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  fds[1] = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) ::close(listener);
  return ok && fds[1] >= 0;
}

// An answer frame: code 0 and the text.
std::string AnswerFrame(const std::string& text) { return Frame(std::string(4, '\0') + text); }

const hostwire::Writer kRequest = hostwire::Writer(hostwire::Op::RegConnect).U32(1);

class HostWireWaits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TcpPair(fds)); }
  void TearDown() override {
    if (peer.joinable()) peer.join();
    hostwire::SetIdleTimeoutForTests(hostwire::kIdleTimeoutMs);
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // The caller's end, handed to a connection, which closes it.
  std::unique_ptr<hostwire::Connection> Caller(bool local = false) {
    auto connection = std::make_unique<hostwire::Connection>(fds[0], u"PEER", local);
    fds[0] = -1;
    return connection;
  }
  // The host's side reads one request.
  bool ReadRequest() {
    std::string request;
    return hostwire::ReceiveFrame(fds[1], request);
  }

  int fds[2] = {-1, -1};
  std::thread peer;
};

// A host that takes the request and says nothing: the call gives up after
// the idle limit, and the connection stays broken.
TEST_F(HostWireWaits, ACallThatHearsNothingGivesUpAfterTheIdleLimit) {
  hostwire::SetIdleTimeoutForTests(1000);
  auto caller = Caller();
  peer = std::thread([&] { ReadRequest(); });
  std::string answer;
  const auto start = Clock::now();
  EXPECT_EQ(caller->Call(kRequest, answer), WSAETIMEDOUT);
  const long long waited = MillisecondsSince(start);
  std::printf("a silent host was given up after %lld ms (limit 1000 ms)\n", waited);
  EXPECT_GE(waited, 1000);
  EXPECT_EQ(caller->Call(kRequest, answer), RPC_S_SERVER_UNAVAILABLE);
}

// An answer that comes a byte at a time for three times the idle limit is
// waited for: only silence ends an exchange.
TEST_F(HostWireWaits, AnAnswerThatKeepsComingIsWaitedForBeyondTheIdleLimit) {
  hostwire::SetIdleTimeoutForTests(1000);
  auto caller = Caller();
  const std::string frame = AnswerFrame("a slow answer");
  peer = std::thread([&] {
    if (!ReadRequest()) return;
    for (char byte : frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(180));
      if (::send(fds[1], &byte, 1, MSG_NOSIGNAL) != 1) return;
    }
  });
  std::string answer;
  const auto start = Clock::now();
  EXPECT_EQ(caller->Call(kRequest, answer), ERROR_SUCCESS);
  const long long waited = MillisecondsSince(start);
  std::printf("an answer that kept coming took %lld ms (limit 1000 ms)\n", waited);
  EXPECT_EQ(answer, "a slow answer");
  EXPECT_GT(waited, 1000);
}

// A host that never reads: the request cannot all be sent, and the call
// gives up instead of waiting for room for ever.
TEST_F(HostWireWaits, ARequestTheHostNeverReadsGivesUpAfterTheIdleLimit) {
  hostwire::SetIdleTimeoutForTests(1000);
  // Small buffers on both sides, so that the request cannot fit in them.
  const int small = 16384;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto caller = Caller();
  hostwire::Writer large(hostwire::Op::FileWrite);
  large.Bytes(std::string(8u << 20, 'x'));
  std::string answer;
  const auto start = Clock::now();
  EXPECT_EQ(caller->Call(large, answer), WSAETIMEDOUT);
  std::printf("a request nobody read was given up after %lld ms\n", MillisecondsSince(start));
}

// With the real limit, a cancel of the scope cuts a call that waits for a
// silent host within moments; the scope then fails its later calls to that
// host at once, on any connection, without sending them.
TEST_F(HostWireWaits, ACancelCutsAWaitingCallAndTheScopeWaitsForThatHostNoMore) {
  std::atomic<bool> cancel{false};
  hostwire::CallScope scope([&] { return cancel.load(); });
  hostwire::CallScope::Enter entered(scope);
  auto caller = Caller();
  peer = std::thread([&] {
    ReadRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  std::string answer;
  const auto start = Clock::now();
  EXPECT_EQ(caller->Call(kRequest, answer), ERROR_OPERATION_ABORTED);
  const long long waited = MillisecondsSince(start);
  std::printf("a cancel 300 ms into the wait ended it after %lld ms\n", waited);
  EXPECT_LT(waited, hostwire::kIdleTimeoutMs / 2);
  EXPECT_TRUE(scope.Canceled());
  EXPECT_FALSE(scope.TimedOut());

  int again[2];
  ASSERT_TRUE(TcpPair(again));
  hostwire::Connection second(again[0], u"PEER", false);
  EXPECT_EQ(second.Call(kRequest, answer), ERROR_OPERATION_ABORTED);
  char byte;
  EXPECT_EQ(::recv(again[1], &byte, 1, MSG_DONTWAIT), -1);  // nothing was sent
  ::close(again[1]);
}

// A cancelled scope still takes an answer that is there at once, so that a
// cancelled chain can still tidy up on a machine that answers.
TEST_F(HostWireWaits, ACancelledScopeStillTakesAnAnswerThatIsThereAtOnce) {
  hostwire::CallScope scope([] { return true; });
  hostwire::CallScope::Enter entered(scope);
  auto caller = Caller();
  const std::string frame = AnswerFrame("here");
  ASSERT_EQ(::send(fds[1], frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  std::string answer;
  EXPECT_EQ(caller->Call(kRequest, answer), ERROR_SUCCESS);
  EXPECT_EQ(answer, "here");
  EXPECT_FALSE(scope.Canceled());
}

// The machine's own host (the local socket) has no idle limit: it answers
// once its services' handlers have, however long they take.
TEST_F(HostWireWaits, TheLocalHostIsWaitedForBeyondTheIdleLimit) {
  hostwire::SetIdleTimeoutForTests(200);
  auto caller = Caller(true);
  peer = std::thread([&] {
    if (!ReadRequest()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::string frame = AnswerFrame("late");
    ::send(fds[1], frame.data(), frame.size(), MSG_NOSIGNAL);
  });
  std::string answer;
  EXPECT_EQ(caller->Call(kRequest, answer), ERROR_SUCCESS);
  EXPECT_EQ(answer, "late");
}

}  // namespace
