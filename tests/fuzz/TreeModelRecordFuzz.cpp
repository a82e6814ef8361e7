// The records of network entries that a client writes through an entry's
// properties: a machine, a group or an organisational unit (the first byte
// chooses). A record may be refused with the stream's read error.
#include "FuzzPayload.h"
#include "TNetEntries_Unit.h"
#include "TOleSerializationStream_Unit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TNetworkNetEntry root(nullptr, nullptr, 0);
  TAbstractNetEntry* entry = nullptr;
  switch (data[0] % 3) {
    case 0:
      entry = new TMachineNetEntry(nullptr, 2, &root, QStringLiteral("ALPHA"), QString(), QStringLiteral("alpha.test"));
      break;
    case 1: entry = new TGroupNetEntry(nullptr, 1, &root, QStringLiteral("WORKGROUP"), QString(), QString()); break;
    default: entry = new TOrgUnitNetEntry(nullptr, 3, &root, QStringLiteral("Unit"), QString(), QString()); break;
  }
  try {
    entry->SetProperties(fuzz::Payload(data + 1, size - 1));
    // What was taken is what the entry tells again.
    TOleSerializationStream again;
    again.LoadFromVariant(entry->GetProperties());
    FUZZ_CHECK(again.ReadWideString() == entry->GetName());
  } catch (const EReadError&) {
  }
  return 0;
}
