// The values of a command record as both sides read them: the agent's
// "Type", "Parameters" and "Modules" (a number, a text, a string list), and
// the control server's "Result" string list. Any bytes read; a string list
// written again reads back the same.
#include <QStringList>

#include <cstring>

#include <string>
#include <vector>

#include "FuzzInput.h"
#include "TWendralController_Unit.h"
#include "values/RegistryData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DWORD length = static_cast<DWORD>(size);
  const BYTE* bytes = size ? data : nullptr;

  IntegerData number;
  number.SetBytes(bytes, length);
  number.Get();

  StringData text;
  text.SetBytes(bytes, length);
  const std::u16string got = text.Get();
  FUZZ_CHECK(got.find(u'\0') == std::u16string::npos);
  FUZZ_CHECK(got.size() * 2 <= size);

  const std::vector<std::u16string> strings = MultiStringData::Split(bytes, length);
  std::size_t units = 0;
  for (const std::u16string& s : strings) {
    FUZZ_CHECK(s.find(u'\0') == std::u16string::npos);
    units += s.size() + 1;
  }
  FUZZ_CHECK(units * 2 <= size);
  MultiStringData list(strings);
  FUZZ_CHECK(list.GetStrings() == strings);

  TResultObj result(REG_MULTI_SZ, length);
  if (size) std::memcpy(result.Data.data(), data, size);
  QStringList lines;
  result.AsStrings(lines);
  FUZZ_CHECK(static_cast<std::size_t>(lines.size()) <= size / 2);
  return 0;
}
