// Tarnhub.Messages.dll: the message texts of the control server's event-log
// records. Every record has event id 4096 with the whole message as its one
// insertion string.
#include <cstdint>

namespace {
struct StringTableEntry {
  std::uint32_t Id;
  const char16_t* Text;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const StringTableEntry DusklaneStringTable[] = {
    {4096, u"%1"},
    {0, nullptr},
};
