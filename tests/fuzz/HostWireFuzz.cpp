// The machine host's wire as a caller's bytes reach it: frames received
// from a stream (the first under the first frame's limit), each payload read
// as the values the input's own bytes ask for. No frame may take more room
// than the bytes that came, and no read may go past its payload.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "FuzzInput.h"
#include "win/HostWire.h"

namespace {

void ReadValues(const std::string& payload) {
  hostwire::Reader reader(payload);
  // Each step reads one value of the kind named by the payload's next byte
  // group, as the host reads the fields of a request after its op code.
  std::size_t step = 0;
  while (reader.ok() && !reader.AtEnd() && step < payload.size()) {
    const std::uint32_t kind = reader.U32();
    switch (kind % 4) {
      case 0: reader.U32(); break;
      case 1: reader.U64(); break;
      case 2: {
        const std::u16string text = reader.Str();
        FUZZ_CHECK(text.size() * 2 <= payload.size());
        break;
      }
      default: {
        const std::string bytes = reader.Bytes();
        FUZZ_CHECK(bytes.size() <= payload.size());
        break;
      }
    }
    ++step;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A pipe holds what the input gives without a reader on the other side.
  if (size > 60000) return 0;
  int fds[2];
  FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fds[1], data + written, size - written);
    FUZZ_CHECK(n > 0);
    written += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  std::string payload;
  std::size_t limit = hostwire::kMaxFirstFrame;
  while (hostwire::ReceiveFrame(fds[0], payload, limit)) {
    FUZZ_CHECK(payload.size() <= size);
    ReadValues(payload);
    limit = hostwire::kMaxFrame;
  }
  ::close(fds[0]);
  return 0;
}
