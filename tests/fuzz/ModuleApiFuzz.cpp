// The result block a module hands back to the agent: its codes, its
// insertion strings and its value of any type, with sizes that stay within
// the module's buffers. The agent takes the block into its result and
// formats the result's text.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "core/AgentStrings.h"
#include "core/ClientModule.h"
#include "values/ModuleApi.h"
#include "values/RegistryTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  MODULE_RESULT block{};
  block.Valid = in.Byte() & 1;
  block.Severity = in.Byte() % 5;
  block.ResultCode = in.U32();
  block.SystemError = in.U32();
  static const std::uint32_t kTypes[] = {REG_NONE, REG_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_EXPAND_SZ};
  block.DataType = kTypes[in.Byte() % 6];
  std::size_t stringsSize = in.Byte() * 4u + in.Byte() % 4;
  const std::uint8_t* strings = in.Take(stringsSize);
  std::size_t dataSize = in.size();
  const std::uint8_t* value = in.Take(dataSize);

  // Buffers of exactly the announced sizes, as a module allocates them.
  std::vector<std::uint8_t> stringsBuffer(strings, strings + stringsSize);
  std::vector<std::uint8_t> valueBuffer(value, value + dataSize);
  block.InsertionStrings = stringsBuffer.empty() ? nullptr : stringsBuffer.data();
  block.InsertionStringsSize = static_cast<std::uint32_t>(stringsSize);
  block.Data = valueBuffer.empty() ? nullptr : valueBuffer.data();
  block.DataSize = static_cast<std::uint32_t>(dataSize);

  ServiceResult result;
  ConvertModuleResult(result, block);
  FUZZ_CHECK(result.Value != nullptr);
  result.FormatText(AgentStrings());
  return 0;
}
