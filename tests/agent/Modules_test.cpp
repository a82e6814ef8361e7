// Plug-in modules through the test module: loading, the call protocol, the
// result blocks, the module executables and groups, and the agent's exports
// as modules reach them in the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AgentTestSupport.h"
#include "TestFolders.h"
#include "core/AgentApi.h"
#include "core/AgentServices.h"
#include "core/AgentStrings.h"
#include "core/ClientModule.h"
#include "core/ModuleExecutables.h"
#include "core/Service.h"
#include "core/ServiceEnvironments.h"
#include "values/RegistryValues.h"
#include "win/HandleCount.h"
#include "win/Heap.h"
#include "win/Registry.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

// The id the tests expect from a copy of the test module whose script names no id of its own; Stop
// passes it, and the export checks and command records look modules up by it.
constexpr char16_t kModuleId[] = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";

// A module directory over a plain list: FindModule walks the list and returns the first module
// whose Id matches, or nullptr when none does, so only the modules a test puts into the list can
// be found by id.
class Directory : public IModuleDirectory {
 public:
  // Not owned: the unique_ptrs that Install returns own these modules and must outlive any lookup
  // through the directory.
  std::vector<ClientModule*> modules;
  Module* FindModule(const std::u16string& id) override {
    for (ClientModule* m : modules)
      if (m->Id() == id) return m;
    return nullptr;
  }
};

// Each test gets its own machine root, with the agent and test-modules folders created under it,
// and an initialized dispatcher and this directory registered as the agent's globals; TearDown
// undoes the registration.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "agent");
    fs::create_directories(root / "test-modules");
    // Initialize answers 0 on success; the ASSERT stops the test before any global points at a
    // dispatcher that failed to start.
    ASSERT_EQ(dispatcher.Initialize(nullptr), 0u);
    SetAgentDispatcher(&dispatcher);
    SetAgentModuleDirectory(&directory);
  }
  void TearDown() override {
    // The dispatcher is finalized while the globals still point at it, and only then are they
    // cleared, so the next test never sees this fixture's members.
    dispatcher.Finalize(nullptr);
    SetAgentDispatcher(nullptr);
    SetAgentModuleDirectory(nullptr);
  }

  // A copy of the test module under the name, answering as the script says.
  std::unique_ptr<ClientModule> Install(const std::string& name, const std::string& script = "") {
    // Overwriting lets a test install again under a name it has already used.
    fs::copy_file(TEST_MODULE, root / "agent" / (name + ".dll"), fs::copy_options::overwrite_existing);
    // The script is written even when empty, so a script left from an earlier install under the
    // same name does not carry over.
    test::WriteFile(root / "test-modules" / (name + ".script"), script);
    // The module is only constructed here, not loaded; Load or a start command loads it later.
    auto module = std::make_unique<ClientModule>(Utf8ToUtf16((root / "agent" / (name + ".dll")).string()));
    module->SetDispatcher(&dispatcher);
    return module;
  }
  // Rewrites the script of an installed module; the tests that call it between commands rely on
  // later calls answering by the new script.
  void Script(const std::string& name, const std::string& script) {
    test::WriteFile(root / "test-modules" / (name + ".script"), script);
  }
  // Reads the log the test module writes under its name and keeps the lines that begin with the
  // prefix; an empty prefix keeps every line.
  std::vector<std::string> Calls(const std::string& name, const std::string& prefix = "") {
    std::istringstream in(test::ReadFile(root / "test-modules" / (name + ".log")));
    std::vector<std::string> lines;
    // rfind with start position 0 can only match at the beginning, so it is a prefix test:
    // "Attach" matches "Attach exports=1" but not "x Attach".
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }

  // One command for one module (or a group over several) to its end.
  ServiceResult Run(DWORD code, std::vector<ClientModule*> modules, std::vector<std::u16string> parameters = {},
                    DWORD type = 0, bool group = false) {
    // Collects the results and progress the environment reports, including those from a command
    // that finishes on another thread.
    test::Written written;
    // A group, or a call with no modules, gets no single module in its environment; otherwise the
    // first module is the target.
    auto environment = std::make_unique<test::TestEnvironment>(
        code, (group || modules.empty()) ? nullptr : modules.front(), written, &events);
    environment->Parameters = std::move(parameters);
    environment->CommandType = type;
    // Only a group carries the module list in its environment, for GroupCommandExecutable to run
    // the command on each member.
    if (group) environment->Modules.assign(modules.begin(), modules.end());
    std::unique_ptr<Executable> executable =
        group ? std::make_unique<GroupCommandExecutable>(RUN_MODE_THREAD, &dispatcher)
              : CreateModuleExecutable(CommandDescriptor(code));
    // Kept because the executable moves into the command, and FinalResult is still needed when the
    // command is refused.
    Executable* raw = executable.get();
    Module* module = group ? nullptr : modules.front();
    // Allocated with new because its end is not this scope: either the refusal path below releases
    // and frees it, or the dispatcher takes it.
    auto* command = new Command(std::move(executable), std::move(environment), module);
    ServiceResult result;
    // A nonzero Check refuses the command before dispatch; the dispatcher never sees it, so the
    // executable's final result is the answer and the command is released and freed here.
    if (command->Check() != 0) {
      result = raw->FinalResult();
      command->Release();
      FreeCommand(command);
      return result;
    }
    // Execute returning 1 means the command ended in this thread with result filled; any other
    // answer means it runs elsewhere and its result arrives through written.
    if (dispatcher.Execute(module, command, result, nullptr) == 1) return result;
    // The last result written is the command's final one; the lock guards against the command
    // thread still writing.
    EXPECT_TRUE(test::WaitUntil([&] { return written.ResultCount() > 0; }));
    std::lock_guard lock(written.lock);
    return written.results.back();
  }

  // Hands a command to the dispatcher without waiting for it; true when it
  // runs on its own thread.
  bool Launch(ClientModule& module, DWORD code, test::Written& written) {
    // Unlike Run, no event recorder is passed, and the caller's written must stay alive until the
    // result arrives.
    auto environment = std::make_unique<test::TestEnvironment>(code, &module, written);
    auto* command = new Command(CreateModuleExecutable(CommandDescriptor(code)), std::move(environment), &module);
    // The same refusal path as in Run, answered as false.
    if (command->Check() != 0) {
      command->Release();
      FreeCommand(command);
      return false;
    }
    ServiceResult ignored;
    // Execute answers 0 when the command went to its own thread, so true tells the caller to wait
    // on written for the result.
    return dispatcher.Execute(&module, command, ignored, nullptr) == 0;
  }

  // Start and Stop are single-module runs of the start and stop control codes.
  ServiceResult Start(ClientModule& module) { return Run(CONTROL_START_MODULES, {&module}); }
  // The parameters are the module id and a force flag as "1" or "0"; since the id is always
  // kModuleId, Stop fits only modules whose script keeps that id.
  ServiceResult Stop(ClientModule& module, bool force = false) {
    return Run(CONTROL_STOP_MODULES, {&module}, {kModuleId, force ? u"1" : u"0"});
  }

  // The tests' drive paths resolve under this root, for example C: under root/drives/C, as the
  // ServiceEnvironmentsTest folder shows.
  test::ScopedMachineRoot root;
  Dispatcher dispatcher;
  Directory directory;
  test::EventRecorder events;
};

// The script sets every information field; Load is called twice, and the log shows one GetInfo and
// one Attach, so the second Load reuses what the first one read.
TEST_F(ModulesTest, LoadReadsTheModuleInformationOnce) {
  auto module = Install("TestModule", "id={11111111-2222-3333-4444-555555555555} name=Probe version=7 "
                                      "range=0x00900085 autostart=0\n");
  ASSERT_EQ(module->Load(), 0u);
  EXPECT_EQ(module->Id(), u"{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(module->Name(), u"Probe");
  EXPECT_EQ(module->Version(), 7u);
  EXPECT_EQ(module->CommandRange(), 0x00900085u);
  EXPECT_EQ(module->AutoStart(), 0u);
  EXPECT_EQ(module->Load(), 0u);
  EXPECT_EQ(Calls("TestModule", "GetInfo").size(), 1u);
  // The attach line logged with exports=1 appears exactly once.
  EXPECT_EQ(Calls("TestModule", "Attach exports=1").size(), 1u);
}

// Three ways a load fails: no file, a file that is not a library at all, and a copy of the
// string-table fixture under a module name; each load answers its own Windows error and leaves the
// module unloaded.
TEST_F(ModulesTest, LoadFailuresAnswerTheWindowsErrors) {
  // The explicit length writes all the bytes, embedded ones included: 2 leading bytes, 15 of text,
  // 2 trailing and the literal's terminating zero make 20.
  test::WriteFile(root / "agent" / "BadModule.dll", std::string("\x13\x37 not a library \x01\x02", 20));
  fs::copy_file(STRING_TABLE_FIXTURE, root / "agent" / "NoInfoModule.dll");
  struct Case {
    const char* file;
    DWORD error;
  } cases[] = {{"MissingModule.dll", 126}, {"BadModule.dll", 193}, {"NoInfoModule.dll", 127}};
  for (const Case& c : cases) {
    ClientModule module(Utf8ToUtf16((root / "agent" / c.file).string()));
    EXPECT_EQ(module.Load(), c.error) << c.file;
    EXPECT_FALSE(module.IsLoaded()) << c.file;
  }
}

// Each case fills a result block as a module would and converts it; sizes count char16_t with
// terminators, so u"ab" is 3 units or 6 bytes, and u"x\0yz\0" with its implicit terminator is 6
// units or 12 bytes.
TEST_F(ModulesTest, ResultBlocksBecomeResults) {
  const BYTE dword[] = {0x78, 0x56, 0x34, 0x12};
  const char16_t sz[] = u"ab";
  const char16_t multi[] = u"x\0yz\0";
  const BYTE binary[] = {1, 2, 3};
  // Kept types come through unchanged, an empty REG_SZ becomes REG_NONE, and REG_EXPAND_SZ or an
  // unlisted type number becomes REG_BINARY.
  struct Case {
    DWORD type;
    const void* data;
    DWORD size;
    DWORD expectedType;
  } cases[] = {
      {REG_SZ, sz, 6, REG_SZ},       {REG_BINARY, binary, 3, REG_BINARY}, {REG_DWORD, dword, 4, REG_DWORD},
      {REG_MULTI_SZ, multi, 12, REG_MULTI_SZ}, {REG_SZ, sz, 0, REG_NONE}, {REG_EXPAND_SZ, sz, 6, REG_BINARY},
      {11, dword, 4, REG_BINARY},
  };
  for (const Case& c : cases) {
    ServiceResult result;
    // A value set before the conversion shows that ConvertModuleResult replaces it rather than
    // leaving it when the block brings data.
    result.Value = std::make_unique<BinaryData>(binary, 1);  // the value before the call
    MODULE_RESULT* block = AllocateModuleResult();
    ASSERT_EQ(block->Valid, 1u);
    block->Severity = 1;
    block->ResultCode = 0xD3003006;
    // Two strings plus the literal's implicit terminator give the double zero that ends the list:
    // 9 units, 18 bytes, which convert to exactly two strings.
    const char16_t strings[] = u"one\0two\0";
    // The block is freed right after the conversion and before the checks, so the result must not
    // depend on the block's buffers.
    block->InsertionStrings = HeapAlloc(GetProcessHeap(), 0, sizeof strings);
    std::memcpy(block->InsertionStrings, strings, sizeof strings);
    block->InsertionStringsSize = sizeof strings;
    block->SystemError = 5;
    block->DataType = c.type;
    // The zero-size case leaves Data as AllocateModuleResult left it.
    if (c.size) {
      block->Data = HeapAlloc(GetProcessHeap(), 0, c.size);
      std::memcpy(block->Data, c.data, c.size);
    }
    block->DataSize = c.size;
    ConvertModuleResult(result, *block);
    FreeModuleResult(block);
    EXPECT_EQ(result.Code, 0xD3003006u);
    EXPECT_EQ(result.Severity, 1u);
    EXPECT_EQ(result.SystemError, 5u);
    ASSERT_EQ(result.InsertionStrings.size(), 2u);
    EXPECT_EQ(result.InsertionStrings[1].Text(), u"two");
    EXPECT_EQ(result.Value->Type(), c.expectedType) << c.type << " " << c.size;
    // Bytes are compared only where the type was kept, since converted cases hold differently
    // typed values.
    if (c.expectedType == c.type) {
      ASSERT_EQ(result.Value->Size(), c.size);
      EXPECT_EQ(std::memcmp(result.Value->Data(), c.data, c.size), 0);
    }
  }
  // A block marked invalid yields the agent's own code with severity 3, whatever Severity the
  // block holds.
  ServiceResult unknown;
  MODULE_RESULT* block = AllocateModuleResult();
  block->Valid = 0;
  block->Severity = 0;
  ConvertModuleResult(unknown, *block);
  FreeModuleResult(block);
  EXPECT_EQ(unknown.Code, 0xD200100Eu);
  EXPECT_EQ(unknown.Severity, 3u);

  // A number the module gives in fewer than four bytes reads as 0; the
  // bytes after its block are not taken into it.
  const BYTE shortNumber[4] = {7, 0xEE, 0xEE, 0xEE};
  // The buffer holds four bytes, 7 then three 0xEE, but DataSize says 1 or 3; reading past
  // DataSize would give a nonzero number, and the expected 0 shows it does not.
  for (DWORD size : {1u, 3u}) {
    ServiceResult result;
    MODULE_RESULT* number = AllocateModuleResult();
    number->DataType = REG_DWORD;
    number->Data = HeapAlloc(GetProcessHeap(), 0, 4);
    std::memcpy(number->Data, shortNumber, 4);
    number->DataSize = size;
    ConvertModuleResult(result, *number);
    FreeModuleResult(number);
    ASSERT_EQ(result.Value->Type(), REG_DWORD);
    EXPECT_EQ(static_cast<const IntegerData&>(*result.Value).Get(), 0u) << size;
  }
}

TEST_F(ModulesTest, CommandsReachTheModuleWithTheirArguments) {
  // Each script line scripts one command code: 128 answers a REG_DWORD block, 130 answers mode=1,
  // and 131 answers an invalid block.
  auto module = Install("TestModule",
                        "code 128 type=4 data=2a000000 code=0xD3003006 severity=0 strings=seen\n"
                        "code 130 mode=1\n"
                        "code 131 valid=0\n");
  ASSERT_EQ(Start(*module).Severity, 0u);
  ASSERT_EQ(module->State(), STATE_INITIALIZED);
  ASSERT_EQ(Calls("TestModule", "Initialize").size(), 1u);

  // Three parameters and command type 3; the log shows argc=3 and argv=|1|30, the empty first
  // argument appearing as nothing before the first bar.
  ServiceResult result = Run(128, {module.get()}, {u"", u"1", u"30"}, 3);
  EXPECT_EQ(result.Origin, ORIGIN_MODULE);
  EXPECT_EQ(result.Code, 0xD3003006u);
  ASSERT_EQ(result.Value->Type(), REG_DWORD);
  // The data the script gives for 128 must come back as the number 42.
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(result.Value->Data()), 42u);
  auto executed = Calls("TestModule", "ExecuteCommand code=128");
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_NE(executed[0].find("type=3 argc=3 argv=|1|30"), std::string::npos) << executed[0];

  // With mode=1 from the module, the agent answers with its own code and severity 2, and
  // ExecuteCommand is never called for 130.
  result = Run(130, {module.get()});
  EXPECT_EQ(result.Code, 0xD2001005u);
  EXPECT_EQ(result.Severity, 2u);
  EXPECT_TRUE(Calls("TestModule", "ExecuteCommand code=130").empty());

  // An invalid block from a real command converts exactly as in ResultBlocksBecomeResults.
  result = Run(131, {module.get()});
  EXPECT_EQ(result.Code, 0xD200100Eu);
  EXPECT_EQ(result.Severity, 3u);

  // Code 136 is refused before the module is asked for a mode; the insertion strings carry the
  // code in decimal and the module's name.
  result = Run(136, {module.get()});
  EXPECT_EQ(result.Code, 0xD200100Fu);
  ASSERT_EQ(result.InsertionStrings.size(), 2u);
  EXPECT_EQ(result.InsertionStrings[0].Text(), u"136");
  EXPECT_EQ(result.InsertionStrings[1].Text(), u"Test Module");
  EXPECT_TRUE(Calls("TestModule", "GetExecutionMode code=136").empty());

  // Cancel: no range check and no mode question.
  result = Run(251, {module.get()}, {u"x"});
  // Code 251 goes straight to ExecuteCommand with type 0 and its single argument.
  EXPECT_EQ(result.Severity, 0u);
  EXPECT_TRUE(Calls("TestModule", "GetExecutionMode code=251").empty());
  EXPECT_EQ(Calls("TestModule", "ExecuteCommand code=251 type=0 argc=1 argv=x").size(), 1u);

  // Session change.
  result = Run(CONTROL_SESSION_CHANGE, {module.get()}, {u"5", u"3"});
  // The two parameters reach the module's session callback as event 5 and session 3.
  EXPECT_EQ(result.Severity, 0u);
  EXPECT_EQ(Calls("TestModule", "OnWindowsSessionChange event=5 session=3").size(), 1u);
}

TEST_F(ModulesTest, StartAndStopFollowTheLifeCycle) {
  auto module = Install("TestModule");
  // A stop before any start answers its own code, distinct from the codes for a second start and
  // for a command after a stop.
  EXPECT_EQ(Stop(*module).Code, 0xD2001004u);
  ASSERT_EQ(Start(*module).Severity, 0u);
  // A second start answers severity 1 and does not call Initialize again.
  ServiceResult again = Start(*module);
  EXPECT_EQ(again.Code, 0xD2001003u);
  EXPECT_EQ(again.Severity, 1u);
  EXPECT_EQ(Calls("TestModule", "Initialize").size(), 1u);

  // A successful stop finalizes the module and unloads its library, after which commands are
  // refused.
  ASSERT_EQ(Stop(*module).Severity, 0u);
  EXPECT_EQ(module->State(), STATE_FINALIZED);
  EXPECT_FALSE(module->IsLoaded());
  EXPECT_EQ(Run(128, {module.get()}).Code, 0xD2001002u);

  // A stop and start really unloads and loads the library again.
  ASSERT_EQ(Start(*module).Severity, 0u);
  // Each load logs one Attach line, so two lines show the library really loaded again.
  EXPECT_EQ(Calls("TestModule", "Attach").size(), 2u);
  EXPECT_EQ(Stop(*module).Severity, 0u);
}

TEST_F(ModulesTest, FailedStartUnloadsAndFailedStopRefusesLaterCommands) {
  // The initialize step answers failure: the start returns the module's code and leaves the module
  // new and unloaded.
  auto module = Install("TestModule", "initialize severity=2 code=0xD3003005 system=5\n");
  ServiceResult result = Start(*module);
  EXPECT_EQ(result.Code, 0xD3003005u);
  EXPECT_EQ(module->State(), STATE_NEW);
  EXPECT_FALSE(module->IsLoaded());

  // The script is changed before the next start, so the newly loaded module finalizes with
  // failure.
  Script("TestModule", "finalize severity=2 code=0xD3003005\n");
  ASSERT_EQ(Start(*module).Severity, 0u);
  // A failed finalize leaves the state initialized while the library is already unloaded.
  EXPECT_EQ(Stop(*module).Severity, 2u);
  EXPECT_EQ(module->State(), STATE_INITIALIZED);
  EXPECT_FALSE(module->IsLoaded());
  // Started but unloaded: the command fails instead of "succeeding".
  result = Run(128, {module.get()});
  // The agent answers the command itself with severity 2 instead of calling into the unloaded
  // library.
  EXPECT_EQ(result.Code, 0xD2001002u);
  EXPECT_EQ(result.Severity, 2u);
  EXPECT_TRUE(Calls("TestModule", "ExecuteCommand").empty());
  // A later stop still stops it.
  Script("TestModule", "");
  // With an empty script the finalize succeeds and the module ends finalized.
  EXPECT_EQ(Stop(*module).Severity, 0u);
  EXPECT_EQ(module->State(), STATE_FINALIZED);
}

TEST_F(ModulesTest, BusyModuleStopsOnlyWhenForced) {
  // delay keeps ExecuteCommand for 128 running, so the stop lands while the module is busy.
  auto module = Install("TestModule", "code 128 delay=1500\n");
  ASSERT_EQ(Start(*module).Severity, 0u);
  // The module is listed so the id lookups during the stop can find it.
  directory.modules = {module.get()};
  test::Written written;
  ASSERT_TRUE(Launch(*module, 128, written));
  // Waiting for the ExecuteCommand log line ensures the module is mid-command before the stop is
  // tried.
  ASSERT_TRUE(test::WaitUntil([&] { return !Calls("TestModule", "ExecuteCommand code=128").empty(); }));
  // Unforced, the stop is refused with a busy code; forced, it finalizes the module.
  EXPECT_EQ(Stop(*module).Code, 0xD2001011u);
  EXPECT_EQ(Stop(*module, true).Severity, 0u);
  EXPECT_EQ(module->State(), STATE_FINALIZED);
  // The launched command still delivers its result, and written must outlive it.
  ASSERT_TRUE(test::WaitUntil([&] { return written.ResultCount() > 0; }));
}

TEST_F(ModulesTest, ModuleThreadsKeepTheModuleBusyAndMapped) {
  // thread makes the module start a thread of its own, which keeps the module busy after the
  // command has returned.
  auto module = Install("TestModule", "code 128 thread=1500\n");
  directory.modules = {module.get()};
  ASSERT_EQ(Start(*module).Severity, 0u);
  ASSERT_EQ(Run(128, {module.get()}).Severity, 0u);
  ASSERT_EQ(Calls("TestModule", "GetThread 0").size(), 1u);
  // The command has answered, yet the module's thread keeps it from being idle.
  EXPECT_FALSE(module->IsIdle());
  // A forced stop while the thread runs: unloaded only after it ends.
  EXPECT_EQ(Stop(*module, true).Severity, 0u);
  // The library stays mapped after the forced stop until the module's thread has ended.
  const std::string path = (root / "agent" / "TestModule.dll").string();
  ASSERT_TRUE(test::WaitUntil([&] { return !Calls("TestModule", "ThreadEnd").empty(); }));
  auto mapped = [&] {
    // RTLD_NOLOAD returns a handle only if the library is already mapped and never loads it, but
    // the handle counts as a reference, so dlclose gives it back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // the look itself took a reference
    return handle != nullptr;
  };
  // Unmapping and idleness follow the ThreadEnd log line, so both are waited for rather than
  // checked once.
  EXPECT_TRUE(test::WaitUntil([&] { return !mapped(); }));
  EXPECT_TRUE(test::WaitUntil([&] { return module->IsIdle(); }));
}

TEST_F(ModulesTest, TextsKeepAnUnloadedLibraryMappedUntilTheyAreDone) {
  auto module = Install("TestModule");
  ASSERT_EQ(module->Load(), 0u);
  const std::string path = (root / "agent" / "TestModule.dll").string();
  auto mapped = [&path] {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  };
  {
    // The text source is taken while the library is loaded, and it keeps the library mapped
    // through Unload until it is destroyed at the end of this block.
    TextSource texts = module->Strings();
    module->Unload();
    EXPECT_FALSE(module->IsLoaded());
    EXPECT_TRUE(mapped());
    std::u16string text;
    // Strings still load from the unloaded module's library through the held source.
    EXPECT_EQ(LoadStringText(texts, 0x3007, text), 0u);
    EXPECT_EQ(text, u"12345");
  }
  // Once the source is destroyed, nothing holds the library, and it is unmapped.
  EXPECT_FALSE(mapped());
}

TEST_F(ModulesTest, ProgressReachesTheEnvironmentOfTheCallingCommand) {
  // progress makes the module report progress while it runs command 128, and the reports land in
  // the calling command's written.
  auto module = Install("TestModule", "code 128 progress=5000\n");
  directory.modules = {module.get()};
  ASSERT_EQ(Start(*module).Severity, 0u);
  test::Written written;
  ASSERT_TRUE(Launch(*module, 128, written));
  ASSERT_TRUE(test::WaitUntil([&] { return written.ResultCount() > 0; }));
  auto progress = written.Progress();
  ASSERT_GE(progress.size(), 2u);
  // The second progress pair recorded must be (2, 5000).
  EXPECT_EQ(progress[1], std::make_pair(DWORD{2}, DWORD{5000}));
}

TEST_F(ModulesTest, GroupsTakeTheMostSevereChildResult) {
  auto first = Install("FirstModule", "id={00000000-0000-0000-0000-000000000001}\n");
  auto second = Install("SecondModule", "id={00000000-0000-0000-0000-000000000002}\n");
  auto third = Install("ThirdModule", "id={00000000-0000-0000-0000-000000000003}\n");
  // Each module starts while its script only sets its id; the scripts are then rewritten with the
  // answers for command 128.
  for (ClientModule* m : {first.get(), second.get(), third.get()}) ASSERT_EQ(Start(*m).Severity, 0u);
  Script("FirstModule", "id={00000000-0000-0000-0000-000000000001} code 128 severity=0\n");
  Script("SecondModule", "id={00000000-0000-0000-0000-000000000002}\ncode 128 severity=2 code=0xD3003005\n");
  Script("ThirdModule", "id={00000000-0000-0000-0000-000000000003}\ncode 128 severity=1 code=0xD3003006\n");
  // All three modules run the command as one group.
  ServiceResult result = Run(128, {first.get(), second.get(), third.get()}, {}, 0, true);
  EXPECT_EQ(result.Origin, ORIGIN_GROUP);
  // Severity 2 from the second module outweighs 1 and 0, and the group takes that child's code
  // along with its severity.
  EXPECT_EQ(result.Severity, 2u);
  EXPECT_EQ(result.Code, 0xD3003005u);
  for (const char* name : {"FirstModule", "SecondModule", "ThirdModule"})
    EXPECT_EQ(Calls(name, "ExecuteCommand code=128").size(), 1u) << name;
  // An empty group runs nothing and answers severity 0.
  EXPECT_EQ(Run(128, {}, {}, 0, true).Severity, 0u);
}

TEST_F(ModulesTest, ExportsForModules) {
  auto module = Install("TestModule");
  ASSERT_EQ(module->Load(), 0u);
  directory.modules = {module.get()};
  // RTLD_DEFAULT searches the symbols already in the process, which is where a loaded module finds
  // the agent's exports.
  auto loadString = reinterpret_cast<AGENT_LOAD_MODULE_STRING>(dlsym(RTLD_DEFAULT, "LoadModuleString"));
  auto logEvent = reinterpret_cast<AGENT_LOG_MODULE_EVENT>(dlsym(RTLD_DEFAULT, "LogModuleEvent"));
  auto queryVersion = reinterpret_cast<AGENT_QUERY_VERSION>(dlsym(RTLD_DEFAULT, "QueryVersion"));
  ASSERT_TRUE(loadString && logEvent && queryVersion);
  EXPECT_EQ(queryVersion(), 2u);

  // String 0x3007 is "12345".
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // "12345" needs 6 units with its terminator, so capacity 5 fails, leaving the buffer untouched
  // and capacity at 5.
  uint32_t capacity = 5;
  EXPECT_EQ(loadString(kModuleId, 0x3007, buffer, &capacity), 234u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(capacity, 5u);
  // With capacity 6 the text and its terminator fit; buffer[6] still holding '#' shows nothing is
  // written past the terminator.
  capacity = 6;
  EXPECT_EQ(loadString(kModuleId, 0x3007, buffer, &capacity), 0u);
  EXPECT_EQ(std::u16string(buffer), u"12345");
  EXPECT_EQ(buffer[6], u'#');
  // An unknown string id and an unknown module id each answer a different error code.
  EXPECT_EQ(loadString(kModuleId, 0x3999, buffer, &capacity), 1814u);
  EXPECT_EQ(loadString(u"{00000000-0000-0000-0000-000000000000}", 0x3007, buffer, &capacity), 87u);

  const char16_t* strings[] = {u"x"};
  // Logging an event for a module id that is not in the directory still answers 0.
  EXPECT_EQ(logEvent(u"{00000000-0000-0000-0000-000000000000}", 2, 0xD3003006, 1, 1, strings, 0), 0u);
}

// The service's start and stop over the folder of the agent.
class ServiceEnvironmentsTest : public ModulesTest {
 protected:
  // Registry base under HKEY_LOCAL_MACHINE where the start and stop groups write their command
  // records.
  static constexpr char16_t kBase[] = u"Software\\Quorlin\\Farcourt\\Dusklane\\v5";
  // The trailing separator matters: file paths in results are this folder plus the file name, as
  // StartFailsOnALibraryThatDoesNotLoad checks.
  static constexpr char16_t kFolder[] = u"C:\\Program Files\\Quorlin\\Farcourt\\Dusklane\\v5\\";

  void SetUp() override {
    ModulesTest::SetUp();
    // The folder that kFolder names, under the drive mapping in the fixture's root.
    folder = root / "drives" / "C" / "Program Files" / "Quorlin" / "Farcourt" / "Dusklane" / "v5";
    fs::create_directories(folder);
  }
  // Modules go into the install folder rather than root/agent, while their scripts and logs stay
  // in test-modules under the same name.
  void Place(const std::string& name, const std::string& script = "") {
    fs::copy_file(TEST_MODULE, folder / (name + ".dll"), fs::copy_options::overwrite_existing);
    Script(name, script);
  }
  // Runs a start or stop group in this thread, as the service does.
  ServiceResult RunGroup(std::unique_ptr<ExecutionEnvironment> environment, DWORD& prepared) {
    // A nonzero answer means the environment could not prepare, for example because a library
    // failed to load, and its Result is returned without running the group.
    prepared = environment->Initialize(nullptr);
    if (prepared) return environment->Result;
    // RUN_MODE_INLINE makes Execute finish in this thread, so result is filled when it returns and
    // its answer need not be checked.
    auto* command = new Command(std::make_unique<GroupCommandExecutable>(RUN_MODE_INLINE, &dispatcher),
                                std::move(environment), nullptr);
    ServiceResult result;
    if (command->Check() != 0) {
      result = command->executable->FinalResult();
      command->Release();
      FreeCommand(command);
      return result;
    }
    dispatcher.Execute(nullptr, command, result, nullptr);
    return result;
  }
  DWORD RecordValue(const std::u16string& key, const char16_t* name) {
    HKEY handle = nullptr;
    // 0xFFFFFFFF stands for an unopenable key, and it also stays when the value is missing,
    // because a failed query leaves value as it was.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != 0) return 0xFFFFFFFF;
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(handle);
    return value;
  }

  fs::path folder;
  // The modules the start environment finds; the later stop and session-change groups work on the
  // same list.
  ModuleList list;
  std::vector<SERVICE_STATUS> reports;
  // Every status report is kept, in order, for the checkpoint checks.
  ServiceStatusReporter status{[this](const SERVICE_STATUS& s) { reports.push_back(s); }};
};

TEST_F(ServiceEnvironmentsTest, StartFindsLoadsAndStartsTheAutoStartModules) {
  Place("TestModule");
  // OtherModule is found and listed but not started because its script sets autostart=0.
  Place("OtherModule", "id={00000000-0000-0000-0000-0000000000AA} autostart=0\n");
  // This file is not taken as a module: the list ends up with two entries.
  test::WriteFile(folder / "Helper.dll", "not a module by name");
  // A report before the start sets the checkpoint that every later report must exceed.
  status.Report(SERVICE_START_PENDING, 1000);
  DWORD prepared = 0;
  ServiceResult result =
      RunGroup(std::make_unique<StartServiceEnvironment>(kBase, kFolder, &list, &status), prepared);
  ASSERT_EQ(prepared, 0u);
  EXPECT_EQ(result.Severity, 0u);
  auto modules = list.Modules();
  // Case-folded, "OtherModule" sorts before "TestModule", so the not-started module is first.
  ASSERT_EQ(modules.size(), 2u);  // case-folded name order
  EXPECT_EQ(modules[0]->Id(), u"{00000000-0000-0000-0000-0000000000AA}");
  EXPECT_EQ(modules[0]->State(), STATE_NEW);
  EXPECT_FALSE(modules[0]->IsLoaded());
  EXPECT_EQ(modules[1]->State(), STATE_INITIALIZED);
  EXPECT_EQ(Calls("TestModule", "Initialize").size(), 1u);
  EXPECT_TRUE(Calls("OtherModule", "Initialize").empty());
  // The start group writes its record under code 0 and the stop group under code 1, each with a
  // key per module id below the agent's id.
  const std::u16string startKey = std::u16string(kBase) + u"\\Commands\\" + AGENT_MODULE_ID + u"\\0\\" +
                                  AGENT_MODULE_ID;
  EXPECT_EQ(RecordValue(startKey + u"\\" + kModuleId, u"Result Code"), 0u);
  // Progress went out as start-pending reports with rising checkpoints.
  ASSERT_GE(reports.size(), 2u);
  // Each report after the first is start-pending, accepts no controls and has a higher checkpoint
  // than the one before.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].dwCurrentState, SERVICE_START_PENDING);
    EXPECT_EQ(reports[i].dwControlsAccepted, 0u);
    EXPECT_GT(reports[i].dwCheckPoint, reports[i - 1].dwCheckPoint);
  }

  // The stop ends every started module by force and writes under code 1.
  status.Report(SERVICE_STOP_PENDING, 1000);
  // The stop finalizes TestModule; OtherModule was never started and has nothing to finalize.
  result = RunGroup(std::make_unique<StopServiceEnvironment>(kBase, &list, &status), prepared);
  EXPECT_EQ(result.Severity, 0u);
  EXPECT_EQ(modules[1]->State(), STATE_FINALIZED);
  EXPECT_EQ(Calls("TestModule", "Finalize context").size(), 1u);
  const std::u16string stopKey = std::u16string(kBase) + u"\\Commands\\" + AGENT_MODULE_ID + u"\\1\\" +
                                 AGENT_MODULE_ID;
  EXPECT_EQ(RecordValue(stopKey + u"\\" + kModuleId, u"Result Code"), 0u);
}

TEST_F(ServiceEnvironmentsTest, StartFailsOnALibraryThatDoesNotLoad) {
  Place("TestModule");
  // An 11-byte file, 4 bytes and " broken", that does not load as a library.
  test::WriteFile(folder / "BadModule.dll", std::string("\x7f\x45\x4c\x46 broken", 11));
  DWORD prepared = 0;
  ServiceResult result =
      RunGroup(std::make_unique<StartServiceEnvironment>(kBase, kFolder, &list, &status), prepared);
  // The load failure stops Initialize, so the prepared code and the returned result carry the same
  // code.
  EXPECT_EQ(prepared, 0xD2001000u);
  EXPECT_EQ(result.Code, 0xD2001000u);
  EXPECT_EQ(result.SystemError, 193u);
  ASSERT_EQ(result.InsertionStrings.size(), 2u);
  // The first insertion string is the full path, kFolder plus the file name.
  EXPECT_EQ(result.InsertionStrings[0].Text(), std::u16string(kFolder) + u"BadModule.dll");
  EXPECT_EQ(result.FormatText(AgentStrings()),
            u"The '" + std::u16string(kFolder) + u"BadModule.dll' module could not be loaded. "
            u"The module is not a valid Win32 application (193).");
}

TEST_F(ServiceEnvironmentsTest, NoModulesIsNoError) {
  DWORD prepared = 0;
  ServiceResult result =
      RunGroup(std::make_unique<StartServiceEnvironment>(kBase, kFolder, &list, &status), prepared);
  EXPECT_EQ(prepared, 0u);
  EXPECT_EQ(result.Severity, 0u);
  // An install folder with no modules gives an empty list and no error.
  EXPECT_TRUE(list.Modules().empty());
}

TEST_F(ServiceEnvironmentsTest, SessionChangesGoToStartedModulesOnly) {
  Place("TestModule");
  DWORD prepared = 0;
  RunGroup(std::make_unique<StartServiceEnvironment>(kBase, kFolder, &list, &status), prepared);
  ASSERT_EQ(prepared, 0u);
  // The first session change reaches the started module once.
  RunGroup(std::make_unique<SessionChangeEnvironment>(5, 3, &list), prepared);
  EXPECT_EQ(Calls("TestModule", "OnWindowsSessionChange event=5 session=3").size(), 1u);
  RunGroup(std::make_unique<StopServiceEnvironment>(kBase, &list, &status), prepared);
  RunGroup(std::make_unique<SessionChangeEnvironment>(5, 4, &list), prepared);
  // After the stop, the second change reaches no module, so the count stays at one.
  EXPECT_EQ(Calls("TestModule", "OnWindowsSessionChange").size(), 1u);
}

// Control codes through command records, as the control server posts them.
class ServiceTest : public ServiceEnvironmentsTest {
 protected:
  void SetUp() override {
    ServiceEnvironmentsTest::SetUp();
    // Command 130 is scripted to answer mode=1, so a command for it is refused by the module's own
    // answer.
    Place("TestModule", "code 130 mode=1\n");
  }
  void TearDown() override {
    // The service is finalized before the base TearDown finalizes the dispatcher.
    if (service) service->Finalize(nullptr);
    service.reset();
    ServiceEnvironmentsTest::TearDown();
  }
  void StartService() {
    // The executable path lies inside kFolder, next to the placed modules.
    service = std::make_unique<Service>(std::u16string(kFolder) + u"Wendral.exe", &status);
    ASSERT_EQ(service->Initialize(nullptr), 0u);
  }
  std::u16string RecordKey(DWORD code) {
    // Every record in these tests uses the same name, {rec}, under its control code.
    return std::u16string(kBase) + u"\\Commands\\" + AGENT_MODULE_ID + u"\\" + IntToString(code) + u"\\{rec}";
  }
  void SetMulti(HKEY key, const char16_t* name, const std::vector<std::u16string>& strings, DWORD type = REG_MULTI_SZ) {
    std::u16string block;
    // Each string gets its own terminator, and REG_MULTI_SZ gets one more to end the list: {"a",
    // "bc"} becomes "a\0bc\0\0", 6 units and 12 bytes.
    for (const auto& s : strings) block += s + u'\0';
    // With REG_SZ a single string keeps its one terminator, which is how the tests write plain
    // string values.
    if (type == REG_MULTI_SZ) block += u'\0';
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(block.data()),
                   static_cast<DWORD>(block.size() * 2));
  }
  // Posts a record: Type, Modules, Parameters, then State 0 last.
  void Post(DWORD code, std::vector<std::u16string> modules, std::vector<std::u16string> parameters = {},
            DWORD parametersType = REG_MULTI_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(code).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr), 0);
    DWORD zero = 0;
    RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    SetMulti(key, u"Modules", modules);
    if (!parameters.empty()) SetMulti(key, u"Parameters", parameters, parametersType);
    // Type, Modules and any Parameters are in place before State is written.
    RegSetValueExW(key, u"State", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegCloseKey(key);
  }
  std::vector<BYTE> Value(DWORD code, const char16_t* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordKey(code).c_str(), 0, KEY_READ, &key) != 0) return {};
    // Values larger than this buffer fail to read and come back empty.
    BYTE buffer[4096];
    DWORD size = sizeof buffer, t = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &t, buffer, &size);
    RegCloseKey(key);
    if (type) *type = t;
    // Any failed read answers an empty vector, although the type is still passed back when asked
    // for.
    return status ? std::vector<BYTE>{} : std::vector<BYTE>(buffer, buffer + size);
  }
  DWORD Number(DWORD code, const char16_t* name) {
    std::vector<BYTE> bytes = Value(code, name);
    DWORD n = 0xFFFFFFFF;
    // Only a value of exactly four bytes counts as a number; anything else reads as 0xFFFFFFFF.
    if (bytes.size() == 4) std::memcpy(&n, bytes.data(), 4);
    return n;
  }
  std::vector<std::u16string> Multi(DWORD code, const char16_t* name) {
    std::vector<BYTE> bytes = Value(code, name);
    return MultiStringData::Split(bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  std::unique_ptr<Service> service;
};

TEST_F(ServiceTest, VersionQueryFillsTheRecord) {
  StartService();
  Post(250, {kModuleId});
  // An answer of 1 means a posted record for the code was handled.
  EXPECT_EQ(service->ExecuteControlCode(250), 1u);
  DWORD type = 0;
  std::vector<BYTE> result = Value(250, u"Result", &type);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // Two strings of 40 units each, 38 for the id and 2 for "=n", plus a terminator apiece and the
  // list's final one, make 83 units or 166 bytes.
  EXPECT_EQ(result.size(), 166u);
  EXPECT_EQ(Multi(250, u"Result"), (std::vector<std::u16string>{u"{67073388-aca2-43d2-8df0-a6c386b9e156}=2",
                                                                 u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}=1"}));
  EXPECT_EQ(Number(250, u"State"), 1u);
  EXPECT_EQ(Number(250, u"Checkpoint"), 1u);
  EXPECT_EQ(Number(250, u"Wait Hint"), 2000u);
  EXPECT_EQ(Number(250, u"Severity"), 0u);
  EXPECT_EQ(Number(250, u"Result Code"), 0u);
  // The two bytes are only a terminator, that is, an empty message.
  EXPECT_EQ(Value(250, u"Error Message").size(), 2u);
}

// Each case is refused for its own reason, and the refusal's code and severity are written into
// the record; only the last case, which reaches the module and is refused by its mode answer, is
// answered with 1.
TEST_F(ServiceTest, RefusalsAreWrittenToTheRecord) {
  StartService();
  struct Case {
    DWORD code;
    std::vector<std::u16string> modules;
    std::vector<std::u16string> parameters;
    DWORD parametersType;
    DWORD resultCode;
    DWORD severity;
    DWORD answer;
  } cases[] = {
      {130, {}, {}, REG_MULTI_SZ, 0xD2001001, 2, 0},
      {128, {u"{00000000-0000-0000-0000-000000000000}"}, {}, REG_MULTI_SZ, 0xD2001010, 2, 0},
      {136, {kModuleId}, {}, REG_MULTI_SZ, 0xD200100F, 2, 0},
      {129, {kModuleId}, {u"1"}, REG_SZ, 0xD200100B, 2, 0},
      {130, {kModuleId}, {}, REG_MULTI_SZ, 0xD2001005, 2, 1},
  };
  for (const Case& c : cases) {
    Post(c.code, c.modules, c.parameters, c.parametersType);
    EXPECT_EQ(service->ExecuteControlCode(c.code), c.answer) << c.code;
    EXPECT_EQ(Number(c.code, u"Result Code"), c.resultCode) << c.code;
    EXPECT_EQ(Number(c.code, u"Severity"), c.severity) << c.code;
    // Code 130 appears twice, so each record is deleted before the next post starts fresh.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey(c.code).c_str());
  }
  // With no record pending, the control code answers 0.
  EXPECT_EQ(service->ExecuteControlCode(128), 0u);  // no pending record
}

TEST_F(ServiceTest, IdleAndEnvironmentQueries) {
  StartService();
  Post(249, {});
  // The idle query writes 1 as its result.
  EXPECT_EQ(service->ExecuteControlCode(249), 1u);
  EXPECT_EQ(Number(249, u"Result"), 1u);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  // SetMulti with REG_SZ writes these as plain single strings.
  SetMulti(key, u"CommonFilesDir", {u"C:\\Program Files\\Common Files"}, REG_SZ);
  SetMulti(key, u"ProgramFilesDir", {u"C:\\Program Files"}, REG_SZ);
  RegCloseKey(key);
  ::setenv("windir", "C:\\Windows", 1);
  ::setenv("SystemDrive", "C:", 1);
  // TMP is removed for the query so its lookup fails, and it is restored afterwards only if it was
  // set before.
  const char* tmp = std::getenv("TMP");
  std::string saved = tmp ? tmp : "";
  ::unsetenv("TMP");
  Post(252, {});
  EXPECT_EQ(service->ExecuteControlCode(252), 1u);
  if (tmp) ::setenv("TMP", saved.c_str(), 1);
  EXPECT_EQ(Multi(252, u"Result"),
            (std::vector<std::u16string>{u"CommonFilesDir=C:\\Program Files\\Common Files",
                                         u"ProgramFilesDir=C:\\Program Files", u"windir=C:\\Windows",
                                         u"SystemDrive=C:"}));
  // The failed TMP lookup gives severity 1 and its code, while the values that were found are
  // still listed in the result.
  EXPECT_EQ(Number(252, u"Severity"), 1u);
  EXPECT_EQ(Number(252, u"Result Code"), 0xD2001012u);
  std::vector<BYTE> message = Value(252, u"Error Message");
  // Reading through c_str cuts the comparison at the first zero, dropping the terminator stored in
  // the value.
  std::u16string text(reinterpret_cast<const char16_t*>(message.data()), message.size() / 2);
  EXPECT_EQ(text.c_str(), std::u16string(u"Could not retrieve the 'TMP' environment variable. "
                                         u"The system cannot find the file specified (2)."));
}

TEST_F(ServiceTest, StartInstallsTheEventSourceAndItsMessageLibrary) {
  // Message libraries go to a folder beside the install folder's parent, not inside it.
  const fs::path messages =
      root / "drives" / "C" / "Program Files" / "Quorlin" / "Farcourt" / "Event Log Messages" / "Dusklane" / "v5";
  fs::create_directories(messages);
  // With the numbered copy 1 present, the new copy is made under number 2, and both older files
  // are removed, including the one whose name differs only in case.
  test::WriteFile(messages / "Wendral.Messages1.dll", "old");
  test::WriteFile(messages / "wendral.messages2.DLL", "wrong case");
  test::WriteFile(folder / "Wendral.messages.dll", "texts");
  StartService();
  EXPECT_EQ(test::ReadFile(messages / "Wendral.Messages2.dll"), "texts");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(messages)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Wendral.Messages2.dll"});

  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quorlin Dusklane 5";
  // The event source's key gets a category count of 4, types 7 and the three message-file values,
  // each pointing to the new copy.
  EXPECT_EQ(RecordValue(key, u"CategoryCount"), 4u);
  EXPECT_EQ(RecordValue(key, u"TypesSupported"), 7u);
  for (const char16_t* name : {u"EventMessageFile", u"CategoryMessageFile", u"ParameterMessageFile"}) {
    std::u16string file;
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle), 0);
    EXPECT_EQ(ReadStringValue(handle, name, file), 0u);
    RegCloseKey(handle);
    EXPECT_EQ(file, u"C:\\Program Files\\Quorlin\\Farcourt\\Event Log Messages\\Dusklane\\v5\\Wendral.Messages2.dll");
  }

  // The current library is left as it is at the next start.
  service->Finalize(nullptr);
  service.reset();
  // The copy's content is replaced, so an unchanged read after the restart proves the existing
  // library was not copied over.
  test::WriteFile(messages / "Wendral.Messages2.dll", "kept");
  StartService();
  EXPECT_EQ(test::ReadFile(messages / "Wendral.Messages2.dll"), "kept");
}

TEST_F(ServiceTest, MessageFilesOutsideTheMachineAreNeverTouched) {
  // This folder lies outside the drive mapping in the fixture's root.
  test::TempFolder outside("dusklane-outside");
  const fs::path install = outside.path() / "a" / "b" / "Dusklane" / "v5";
  const fs::path messages = outside.path() / "a" / "Event Log Messages" / "Dusklane" / "v5";
  fs::create_directories(install);
  fs::create_directories(messages);
  test::WriteFile(install / "Wendral.messages.dll", "texts");
  test::WriteFile(messages / "Wendral.Messages1.dll", "old");
  EXPECT_EQ(InstallEventSource(u"Quorlin Dusklane 5", Utf8ToUtf16((install / "Wendral.exe").string()),
                               Utf8ToUtf16(install.string() + "/"), 2),
            0u);
  // Outside the mapped drives, the old copy remains and no new copy is made, though the call still
  // answers 0.
  EXPECT_TRUE(fs::exists(messages / "Wendral.Messages1.dll"));
  EXPECT_FALSE(fs::exists(messages / "Wendral.Messages2.dll"));
  // Nor by climbing out of a drive.
  EXPECT_EQ(CanonicalizePath(u"C:\\a\\..\\..\\..\\b\\.\\c\\"), u"C:\\b\\c");
  // ".." never climbs above the drive or root: C:\a\..\..\.. stays at C:\, "." is dropped, and so
  // is the trailing separator.
  EXPECT_EQ(CanonicalizePath(u"/x/y/../../../z"), u"/z");
  if (HANDLE source = GetEventSource()) {
    // The global is cleared before the handle is deregistered, so nothing can reach the closed
    // handle through it.
    SetEventSource(nullptr);
    DeregisterEventSource(source);
  }
}

TEST_F(ServiceTest, StopLimitFromTheSystemTimeout) {
  struct Case {
    DWORD type;
    std::vector<BYTE> bytes;
    LONG limit;
  } cases[] = {
      {REG_DWORD, {0x20, 0x4E, 0, 0}, 15000},
      {REG_DWORD, {0xA0, 0x0F, 0, 0}, 3000},
      {REG_SZ, {'2', 0, '0', 0, '0', 0, '0', 0, '0', 0, 0, 0}, 7500},
  };
  // Each case writes the system timeout value and reads the limit derived from it.
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegSetValueExW(key, u"WaitToKillServiceTimeout", 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    RegCloseKey(key);
    // The REG_SZ case gives 7500, the same limit as no value at all, as checked after the key is
    // deleted.
    EXPECT_EQ(ReadWaitToKillServiceTimeout(), c.limit);
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control");
  EXPECT_EQ(ReadWaitToKillServiceTimeout(), 7500);
  // With no system value present, the module stop limit is 30000.
  EXPECT_EQ(ModuleStopLimit(), 30000);
}

}  // namespace

namespace {

// On failure the EXPECT reports it, and the count comes back as 0.
DWORD OpenHandles() {
  DWORD count = 0;
  EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count));
  return count;
}

}  // namespace

// A module keeps a handle table of its own, so the handle the agent gives
// it for a thread is the agent's to close: after a thousand operations that
// each start a module thread, the agent holds no more handles than before.
TEST_F(ModulesTest, ModuleThreadsLeaveNoHandleBehind) {
  // thread=0 has the module start a thread for each command 128.
  auto module = Install("TestModule", "code 128 thread=0\n");
  directory.modules = {module.get()};
  ASSERT_EQ(Start(*module).Severity, 0u);
  ASSERT_EQ(Run(128, {module.get()}).Severity, 0u);
  // A warm-up run and a wait for idle come before the count, so handles opened once by the first
  // run are already included in before.
  ASSERT_TRUE(test::WaitUntil([&] { return module->IsIdle(); }));
  const DWORD before = OpenHandles();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Run(128, {module.get()}).Severity, 0u);
  // 1001 is the warm-up run plus the thousand measured ones, each of which started a module
  // thread.
  ASSERT_EQ(Calls("TestModule", "GetThread 0").size(), 1001u);
  ASSERT_TRUE(test::WaitUntil([&] { return module->IsIdle(); }));
  // Thread handles may close after the runs return, so the count is waited for; on failure the
  // excess over before is printed.
  EXPECT_TRUE(test::WaitUntil([&] { return OpenHandles() <= before; })) << OpenHandles() - before;
  EXPECT_EQ(Stop(*module).Severity, 0u);
}
