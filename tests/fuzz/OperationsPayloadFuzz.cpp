// The payloads of the operations object: id lists, machine name lists and
// remote-action records (the first byte chooses). A payload may be refused
// with the stream's errors; what is read never takes more room than the
// payload's own bytes account for.
#include "FuzzPayload.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsPayloads_Unit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QVariant payload = fuzz::Payload(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const QList<std::int32_t> ids = ReadIdList(payload);
        FUZZ_CHECK(static_cast<std::size_t>(ids.size()) * 4 == size - 1);
        break;
      }
      case 1: {
        const QStringList names = ReadNameList(payload);
        // Every name costs at least its count's four bytes.
        FUZZ_CHECK(static_cast<std::size_t>(names.size()) * 4 <= size - 1);
        break;
      }
      default: ReadActionPayload(payload); break;
    }
  } catch (const EReadError&) {
  } catch (const EVariantError&) {
  }
  return 0;
}
