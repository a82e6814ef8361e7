#include "win/HostWire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace
