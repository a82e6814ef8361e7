// The serialization stream: every read over a payload from a peer, in an
// order the payload itself chooses. A read may fail with the stream's read
// or variant error and nothing else; a string read back after writing it
// is the same string.
#include "FuzzPayload.h"
#include "TOleSerializationStream_Unit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(fuzz::Payload(data, size));
  FUZZ_CHECK(stream.GetSize() == static_cast<std::int64_t>(size));
  try {
    while (stream.GetPosition() < stream.GetSize()) {
      const std::int64_t before = stream.GetPosition();
      switch (stream.ReadByte() % 9) {
        case 0: stream.ReadInteger(); break;
        case 1: stream.ReadInt64(); break;
        case 2: stream.ReadDouble(); break;
        case 3: stream.ReadBoolean(); break;
        case 4: {
          const QString text = stream.ReadWideString();
          TOleSerializationStream copy;
          copy.WriteWideString(text);
          copy.SetPosition(0);
          FUZZ_CHECK(copy.ReadWideString() == text);
          break;
        }
        case 5: {
          QStringList list;
          stream.ReadStrings(list);
          TOleSerializationStream copy;
          copy.WriteStrings(list);
          copy.SetPosition(0);
          QStringList again;
          copy.ReadStrings(again);
          FUZZ_CHECK(again == list);
          break;
        }
        case 6: {
          QVariant value;
          stream.ReadVariant(value);
          break;
        }
        case 7: stream.SetPosition(stream.GetPosition() + stream.ReadByte()); break;
        default: stream.ReadByte(); break;
      }
      FUZZ_CHECK(stream.GetPosition() > before);
    }
  } catch (const EReadError&) {
  } catch (const EVariantError&) {
  }
  return 0;
}
