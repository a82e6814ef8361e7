// A result block the agent cannot allocate: the call fails with the
// system's text for running out of memory and never reaches the module.
// This program brings its own process heap, which can refuse result blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFolders.h"
#include "core/AgentStrings.h"
#include "core/BaseModuleCommandExecutable.h"
#include "core/ClientModule.h"
#include "values/ModuleApi.h"
#include "win/Heap.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

// HeapAlloc reads this flag on every allocation. The test sets it only for the duration of each
// call under test.
std::atomic<bool> g_refuseResultBlocks{false};
// Only its address matters: the address serves as the single heap handle.
char g_heap;

}  // namespace

// Process-heap allocations in the agent code therefore go through the HeapAlloc and HeapFree
// below.
HANDLE GetProcessHeap() { return &g_heap; }

void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes) {
  if (heap != &g_heap) return nullptr;
  // Only blocks exactly sizeof(MODULE_RESULT) in size are refused, so every other allocation in
  // the call still succeeds.
  if (g_refuseResultBlocks && bytes == sizeof(MODULE_RESULT)) return nullptr;
  // A request for 0 bytes allocates 1 byte so that a non-null block comes back. HEAP_ZERO_MEMORY
  // selects calloc.
  return (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE heap, DWORD, void* block) {
  if (heap != &g_heap) return FALSE;
  std::free(block);
  return TRUE;
}

namespace {

TEST(ResultBlockMemory, ACallWithoutAResultBlockFailsWithTheSystemsText) {
  test::ScopedMachineRoot root;
  fs::create_directories(root / "agent");
  fs::create_directories(root / "test-modules");
  fs::copy_file(TEST_MODULE, root / "agent" / "TestModule.dll");
  test::WriteFile(root / "test-modules" / "TestModule.script", "code 128 mode=0\n");
  ClientModule module(Utf8ToUtf16((root / "agent" / "TestModule.dll").string()));
  ASSERT_EQ(module.Load(), 0u);

  struct Case {
    const char* call;
    std::function<void(ServiceResult&)> run;
  } cases[] = {
      {"ExecuteCommand", [&](ServiceResult& r) { module.ExecuteCommand(CommandDescriptor(128), 0, {}, r, 1); }},
      {"GetExecutionMode",
       [&](ServiceResult& r) {
         // When no result block can be had, the module is not asked, and the call answers
         // EXECUTION_MODE_REFUSE.
         EXPECT_EQ(module.GetExecutionMode(CommandDescriptor(128), 0, {}, r, 1), static_cast<DWORD>(EXECUTION_MODE_REFUSE));
       }},
      {"OnWindowsSessionChange", [&](ServiceResult& r) { module.OnWindowsSessionChange(5, 1, r, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ServiceResult result;
    // The flag is cleared straight after the call, so the checks below and later calls allocate
    // normally.
    g_refuseResultBlocks = true;
    c.run(result);
    g_refuseResultBlocks = false;
    EXPECT_EQ(result.Severity, static_cast<DWORD>(SEVERITY_ERROR));
    EXPECT_EQ(result.SystemError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(result.Origin, static_cast<DWORD>(ORIGIN_AGENT));
    const TextSource texts = AgentStrings();
    EXPECT_NE(result.FormatText(texts).find(u"Not enough memory resources are available"), std::u16string::npos)
        << Utf16ToUtf8(result.FormatText(texts));
  }
  // The module was never called without a block.
  std::ifstream log(root / "test-modules" / "TestModule.log");
  std::stringstream calls;
  calls << log.rdbuf();
  // The module logs its calls. No "ExecuteCommand" entry means it was never called while blocks
  // were refused.
  EXPECT_EQ(calls.str().find("ExecuteCommand"), std::string::npos) << calls.str();
  // With memory back, the same call reaches the module.
  ServiceResult result;
  // The same call with allocation restored reaches the module and succeeds.
  module.ExecuteCommand(CommandDescriptor(128), 0, {}, result, 1);
  EXPECT_EQ(result.Severity, static_cast<DWORD>(SEVERITY_SUCCESS));
}

}  // namespace
