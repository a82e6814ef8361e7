// Command records in the registry, with a harness in the service's role.
#include <gtest/gtest.h>

#include <map>

#include "DispatcherHarness.h"
#include "TestFolders.h"
#include "core/ClientExecutionEnvironment.h"
#include "values/RegistryValues.h"
#include "win/WinStrings.h"

namespace {

using namespace test;

// Tests how command records under one base key are written and consumed. RecordHarness plays both
// sides. Post writes a record the way the control server does. ControlCode does what the service
// does for a control code: it finds a pending instance, builds a ClientExecutionEnvironment,
// checks the command and hands it to the dispatcher. The helpers read a record's values back in
// enumeration order, so the tests can check names, order, types and bytes exactly. Each test sets
// up a ScopedMachineRoot before it touches HKEY_LOCAL_MACHINE.
const std::u16string kBase = u"Software\\Quorlin\\Farcourt\\Dusklane\\v5";
const std::u16string kModuleId = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";

// One registry value as it was enumerated: its name, its REG_* type and its data bytes, trimmed to
// the size the registry reported.
struct Value {
  std::u16string name;
  DWORD type;
  std::vector<BYTE> bytes;
};

// A record is one subkey per instance below the command-code key. For example, code 128 with
// "{A-1}" gives CommandCodeKeyPath(kBase, 128) + "\{A-1}".
std::u16string RecordPath(DWORD code, const std::u16string& instance) {
  return CommandCodeKeyPath(kBase, code) + u"\\" + instance;
}

// Any failure to open the key counts as the key being absent. A key that opens is closed at once.
bool KeyExists(const std::u16string& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Enumerates by index from 0 until RegEnumValueW returns anything but ERROR_SUCCESS, normally at
// the end of the list. The result keeps the registry's enumeration order, which the tests compare
// against. A key that cannot be opened yields an empty vector.
std::vector<Value> ReadValues(const std::u16string& path) {
  std::vector<Value> values;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Both lengths are reset on every pass because RegEnumValueW overwrites them. nameLength comes
    // back without the NUL, and size comes back in bytes.
    DWORD nameLength = 256, type = 0, size = 4096;
    std::vector<BYTE> data(size);
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    // Trims the buffer to the bytes actually returned. A REG_SZ "done" keeps 10 bytes, and an
    // empty REG_SZ keeps 2.
    data.resize(size);
    values.push_back({std::u16string(name, nameLength), type, data});
  }
  RegCloseKey(key);
  return values;
}

std::vector<std::u16string> Names(const std::vector<Value>& values) {
  std::vector<std::u16string> names;
  for (const auto& v : values) names.push_back(v.name);
  return names;
}

// Returns a pointer into the vector, valid only while that vector lives unchanged. The match is
// exact and case-sensitive. It returns nullptr when no value has the name.
const Value* Find(const std::vector<Value>& values, const std::u16string& name) {
  for (const auto& v : values)
    if (v.name == name) return &v;
  return nullptr;
}

// Decodes through IntegerData, so the bytes are read in the same layout the agent's values use. v
// must not be null.
DWORD DwordOf(const Value* v) {
  IntegerData d;
  d.SetBytes(v->bytes.data(), static_cast<DWORD>(v->bytes.size()));
  return d.Get();
}

// Decodes through StringData. v must not be null.
std::u16string TextOf(const Value* v) {
  StringData d;
  d.SetBytes(v->bytes.data(), static_cast<DWORD>(v->bytes.size()));
  return d.Get();
}

// The return of RegSetValueExW is not checked.
void SetDword(HKEY key, LPCWSTR name, DWORD value) {
  IntegerData d(value);
  RegSetValueExW(key, name, 0, REG_DWORD, d.Data(), d.Size());
}

// The control server's writes, and what the service does with a control
// code, around a dispatcher with the test module.
class RecordHarness : public IModuleDirectory {
 public:
  // Only the exact string kModuleId resolves. The lowercase form of the same id finds nothing, and
  // the "one unknown" case depends on that.
  RecordHarness() { modules_[kModuleId] = &h.module; }

  Module* FindModule(const std::u16string& id) override {
    auto it = modules_.find(id);
    return it == modules_.end() ? nullptr : it->second;
  }

  // Type, Parameters (when given), Modules, State = 0, in this order.
  void Post(DWORD code, const std::u16string& instance, const std::vector<std::u16string>* parameters,
            const std::vector<std::u16string>& modules, bool parametersAsText = false, bool withState = true) {
    HKEY key;
    // RegCreateKeyExW also creates missing parent keys. Because ASSERT_EQ sits in a void function,
    // a failure here returns from Post and fails the test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordPath(code, instance).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    SetDword(key, u"Type", 1);
    if (parameters) {
      if (parametersAsText) {
        // The REG_SZ form carries only the first parameter, or an empty text. This gives the agent
        // a Parameters value of the wrong type.
        StringData text(parameters->empty() ? u"" : parameters->front());
        RegSetValueExW(key, u"Parameters", 0, REG_SZ, text.Data(), text.Size());
      } else {
        MultiStringData list(*parameters);
        RegSetValueExW(key, u"Parameters", 0, REG_MULTI_SZ, list.Data(), list.Size());
      }
    }
    MultiStringData ids(modules);
    RegSetValueExW(key, u"Modules", 0, REG_MULTI_SZ, ids.Data(), ids.Size());
    // State = 0 is written last and marks the record pending. With withState false, the record
    // looks like one still being written, and FindPendingCommand passes over it (see
    // EachRequestTakesOnePendingRecord).
    if (withState) SetDword(key, u"State", 0);
    RegCloseKey(key);
  }

  // 1 when the command reached the dispatcher.
  DWORD ControlCode(DWORD code, TestCommandExecutable::ModeFunction mode, TestCommandExecutable::RunFunction run,
                    std::shared_ptr<TestCommandExecutable::Counts>* made = nullptr) {
    CommandDescriptor descriptor(code);
    std::u16string instance = FindPendingCommand(kBase, descriptor);
    auto environment = std::make_unique<ClientExecutionEnvironment>(kBase, instance, descriptor, nullptr, this);
    environment->SetLogger(std::make_unique<RecordingLogger>(h.events));
    // Initialize fails for unknown module ids, for unreadable Parameters, or when no instance is
    // pending. The result is then logged and written here, and no executable is made, so *made
    // stays null.
    if (environment->Initialize(nullptr) != 0) {
      environment->LogResult(environment->Result);
      environment->WriteResult(environment->Result);
      return 0;
    }
    // The command goes to the first module of the list read from the record's Modules value.
    Module* module = environment->Modules.front();
    auto executable = std::make_unique<TestCommandExecutable>(std::move(mode), std::move(run));
    // made shares the counts, so the caller can still see runs after the executable has been moved
    // into the Command.
    if (made) *made = executable->counts;
    // The Command owns the executable and the environment. On the refusal path below, FreeCommand
    // releases it.
    auto* command = new Command(std::move(executable), std::move(environment), module);
    // Check fails, for example, when the mode is 1 (the "refused" case). The final result is
    // logged and written before Finalize and FreeCommand, and the run never happens.
    if (command->Check() != 0) {
      command->environment->LogResult(command->executable->FinalResult());
      command->environment->WriteResult(command->executable->FinalResult());
      command->Finalize(nullptr);
      FreeCommand(command);
      return 0;
    }
    ServiceResult result;
    // Returns 1 only when Execute returns 0. The run happens after this returns, which is why
    // DeletedRecordIsNeverRecreated can block inside it and why tests wait with Complete.
    return h.dispatcher.Execute(module, command, result, nullptr) == 0 ? 1 : 0;
  }

  // Polls for "Result Code" because it is the last value of a finished record. The default wait is
  // 10000 ms.
  bool Complete(const std::u16string& path, DWORD ms = 10000) {
    return WaitUntil([&] { return Find(ReadValues(path), u"Result Code") != nullptr; }, ms);
  }

  // root is declared before h, so it is built first and destroyed last, around everything the
  // dispatcher does.
  ScopedMachineRoot root;
  DispatcherHarness h;

 private:
  std::map<std::u16string, Module*> modules_;
};

DWORD RunNowMode(TestCommandExecutable&) { return EXECUTION_MODE_RUN; }

TEST(Records, CommandThatRanLeavesExactlyItsValues) {
  RecordHarness r;
  // The empty first entry checks that empty strings survive the round trip through REG_MULTI_SZ.
  const std::vector<std::u16string> parameters{u"", u"1", u"60"};
  r.Post(128, u"{A-1}", &parameters, {kModuleId});
  std::vector<std::u16string> seen;
  ASSERT_EQ(r.ControlCode(128, RunNowMode, [&](TestCommandExecutable& self, ULONGLONG) {
    seen = self.OwnerCommand()->environment->RootParameters();
    self.Result().Value = std::make_unique<StringData>(u"done");
  }), 1u);
  const auto path = RecordPath(128, u"{A-1}");
  ASSERT_TRUE(r.Complete(path));
  EXPECT_EQ(seen, parameters);
  auto values = ReadValues(path);
  // Parameters and Modules are gone once the command has run, and nothing else is added. The names
  // must match exactly and in this order, with Result Code last.
  EXPECT_EQ(Names(values), (std::vector<std::u16string>{u"Type", u"State", u"Checkpoint", u"Wait Hint", u"Severity",
                                                        u"Result", u"Error Message", u"Result Code"}));
  for (const auto& v : values) {
    if (v.name == u"Result") {
      EXPECT_EQ(v.type, REG_SZ);
      EXPECT_EQ(TextOf(&v), u"done");
    } else if (v.name == u"Error Message") {
      EXPECT_EQ(v.type, REG_SZ);
      // Two bytes hold just the terminating NUL.
      EXPECT_EQ(v.bytes.size(), 2u);  // success: an empty text
    } else {
      EXPECT_EQ(v.type, REG_DWORD) << Utf16ToUtf8(v.name);
      EXPECT_EQ(v.bytes.size(), 4u);
    }
  }
  // State goes from 0, as posted, to 1.
  EXPECT_EQ(DwordOf(Find(values, u"State")), 1u);
  EXPECT_EQ(DwordOf(Find(values, u"Checkpoint")), 1u);
  EXPECT_EQ(DwordOf(Find(values, u"Wait Hint")), 2000u);
  EXPECT_EQ(DwordOf(Find(values, u"Severity")), 0u);
  EXPECT_EQ(DwordOf(Find(values, u"Result Code")), 0u);
}

// One way a command ends before it runs. The first fields are the inputs to Post and the mode the
// executable returns. The rest is the expected Result Code, Severity, Error Message and value
// names.
struct EndedEarly {
  const char* name;
  std::vector<std::u16string> modules;
  std::vector<std::u16string> parameters;
  bool parametersAsText;
  DWORD mode;
  // Expected
  DWORD code;
  DWORD severity;
  std::u16string text;
  std::vector<std::u16string> names;
};

TEST(Records, CommandsThatEndBeforeRunning) {
  // These names have no Checkpoint or Wait Hint because no progress was reported.
  const std::vector<std::u16string> ended{u"Type", u"State", u"Severity", u"Result", u"Error Message", u"Result Code"};
  // "refused" is turned down by Check. In the two unknown-id cases the lookup fails, and the ids
  // are listed joined by "\r\n". In "parameters as REG_SZ", Initialize reports error 1627, and
  // this is the only case that keeps Parameters and Modules in the record.
  const EndedEarly cases[] = {
      {"refused", {kModuleId}, {}, false, 1, MSG_CANNOT_EXECUTE_IN_PARALLEL, 2,
       u"The module can not execute the command in parallel.", ended},
      {"unknown ids", {u"{A}", u"{B}"}, {}, false, 0, MSG_INVALID_MODULE_LIST, 2,
       u"The list of Modules defined for command execution is invalid. Provided module IDs: {A}\r\n{B}.", ended},
      {"one unknown", {kModuleId, u"{109a6ac9-15bd-4669-91df-6861ee47f8c3}"}, {u"p"}, false, 0,
       MSG_INVALID_MODULE_LIST, 2,
       u"The list of Modules defined for command execution is invalid. Provided module IDs: "
       u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}\r\n{109a6ac9-15bd-4669-91df-6861ee47f8c3}.",
       ended},
      {"parameters as REG_SZ", {kModuleId}, {u"x"}, true, 0, MSG_PARAMETERS_NOT_READ, 2,
       u"Could not read the command parameters. Function failed during execution (1627).",
       {u"Type", u"Parameters", u"Modules", u"State", u"Severity", u"Result", u"Error Message", u"Result Code"}},
  };
  for (const EndedEarly& c : cases) {
    SCOPED_TRACE(c.name);
    RecordHarness r;
    // Empty parameters mean no Parameters value is written at all.
    r.Post(128, u"{R}", c.parameters.empty() ? nullptr : &c.parameters, c.modules, c.parametersAsText);
    const DWORD mode = c.mode;
    std::shared_ptr<TestCommandExecutable::Counts> made;
    // run is null because the command must never run. mode is captured by value for the mode
    // function.
    EXPECT_EQ(r.ControlCode(128, [mode](TestCommandExecutable&) { return mode; }, nullptr, &made), 0u);
    auto values = ReadValues(RecordPath(128, u"{R}"));
    EXPECT_EQ(Names(values), c.names);
    ASSERT_TRUE(Find(values, u"Result Code"));
    EXPECT_EQ(DwordOf(Find(values, u"Result Code")), c.code);
    EXPECT_EQ(DwordOf(Find(values, u"Severity")), c.severity);
    EXPECT_EQ(TextOf(Find(values, u"Error Message")), c.text);
    // The stored size is UTF-16 units times 2 plus the NUL. A 3-unit text, for example, takes 8
    // bytes.
    EXPECT_EQ(Find(values, u"Error Message")->bytes.size(), c.text.size() * 2 + 2);
    EXPECT_EQ(Find(values, u"Result")->type, REG_NONE);
    EXPECT_TRUE(Find(values, u"Result")->bytes.empty());
    // made stays null when Initialize failed before any executable was made.
    if (made) {
      EXPECT_EQ(made->runs, 0);
    }
    // Each early end logs exactly one event.
    EXPECT_EQ(r.h.events.Events().size(), 1u);
  }
}

TEST(Records, EachRequestTakesOnePendingRecord) {
  RecordHarness r;
  // Being written (no State yet), taken already, and two pending ones.
  r.Post(128, u"{0-being-written}", nullptr, {kModuleId}, false, false);
  r.Post(128, u"{1-taken}", nullptr, {kModuleId});
  {
    HKEY key;
    // Setting State to 1 makes this record look already taken.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordPath(128, u"{1-taken}").c_str(), 0, KEY_ALL_ACCESS, &key), 0);
    SetDword(key, u"State", 1);
    RegCloseKey(key);
  }
  r.Post(128, u"{2-first}", nullptr, {kModuleId});
  r.Post(128, u"{3-second}", nullptr, {kModuleId});
  // Two requests take the two pending records. Neither the record without State nor the taken one
  // is picked.
  EXPECT_EQ(r.ControlCode(128, RunNowMode, nullptr), 1u);
  EXPECT_EQ(r.ControlCode(128, RunNowMode, nullptr), 1u);
  EXPECT_TRUE(r.Complete(RecordPath(128, u"{2-first}")));
  EXPECT_TRUE(r.Complete(RecordPath(128, u"{3-second}")));
  // A third request finds nothing pending.
  EXPECT_EQ(r.ControlCode(128, RunNowMode, nullptr), 0u);
  // The record still being written is left exactly as it was posted.
  EXPECT_EQ(Names(ReadValues(RecordPath(128, u"{0-being-written}"))),
            (std::vector<std::u16string>{u"Type", u"Modules"}));
  EXPECT_EQ(Names(ReadValues(RecordPath(128, u"{1-taken}"))),
            (std::vector<std::u16string>{u"Type", u"Modules", u"State"}));
  auto events = r.h.events.Events();
  // The one event comes from the third request, which found nothing pending.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 0xC0001103u);
  EXPECT_EQ(events[0].strings,
            (std::vector<std::u16string>{u"The client session to execute the command is not found.", u"0xD2001006"}));
}

TEST(Records, ResultValuesKeepTheirType) {
  struct Case {
    // A factory is used because each run needs a fresh unique_ptr moved into its result.
    std::function<std::unique_ptr<IRegistryData>()> value;
    DWORD type;
    std::size_t size;
  };
  BYTE raw[] = {1, 2, 3};
  // The multi-string {"a"} is 'a', NUL, NUL: 3 units, or 6 bytes. An empty list ends up in the
  // record as REG_NONE with no bytes.
  const Case cases[] = {
      {[] { return std::make_unique<NoneData>(); }, REG_NONE, 0},
      {[] { return std::make_unique<IntegerData>(5); }, REG_DWORD, 4},
      {[&] { return std::make_unique<BinaryData>(raw, 3); }, REG_BINARY, 3},
      {[] { return std::make_unique<MultiStringData>(std::vector<std::u16string>{u"a"}); }, REG_MULTI_SZ, 6},
      {[] { return std::make_unique<MultiStringData>(std::vector<std::u16string>{}); }, REG_NONE, 0},
  };
  for (const Case& c : cases) {
    RecordHarness r;
    // A new harness for each case gives every case a fresh root and record.
    r.Post(129, u"{V}", nullptr, {kModuleId});
    ASSERT_EQ(r.ControlCode(129, RunNowMode, [&](TestCommandExecutable& self, ULONGLONG) {
      self.Result().Value = c.value();
      // 0xD1002000 is looked up by its low 16 bits, 0x2000 = 8192, in the test module's table. Its
      // pattern "Test module message with %1 and %2." is filled with x and y.
      self.Result().SetMessage(0xD1002000, SEVERITY_WARNING, {u"x", u"y"});
    }), 1u);
    ASSERT_TRUE(r.Complete(RecordPath(129, u"{V}")));
    auto values = ReadValues(RecordPath(129, u"{V}"));
    EXPECT_EQ(Find(values, u"Result")->type, c.type);
    EXPECT_EQ(Find(values, u"Result")->bytes.size(), c.size);
    // A module's code takes the module's text.
    EXPECT_EQ(TextOf(Find(values, u"Error Message")), u"Test module message with x and y.");
    // Result Code holds the message code set by the run, not 0.
    EXPECT_EQ(DwordOf(Find(values, u"Result Code")), 0xD1002000u);
  }
}

TEST(Records, DeletedRecordIsNeverRecreated) {
  RecordHarness r;
  r.Post(128, u"{D}", nullptr, {kModuleId});
  Event deleted;
  ASSERT_EQ(r.ControlCode(128, RunNowMode, [&](TestCommandExecutable& self, ULONGLONG context) {
    // The run blocks until the test has deleted the record.
    deleted.Wait();
    Sleep(1100);  // a new promise is written only a second later
    // This progress write comes after the key is gone. It must fail rather than create the key
    // again.
    self.GetDispatcher()->UpdateProgress(context, 2000);
  }), 1u);
  const auto path = RecordPath(128, u"{D}");
  // Waiting for Checkpoint makes sure the deletion happens after the agent's first progress write.
  ASSERT_TRUE(WaitUntil([&] { return Find(ReadValues(path), u"Checkpoint") != nullptr; }));
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()), 0);  // the control server gave up
  deleted.Set();
  // The event is logged when saving the result fails, so its arrival means the run is over.
  ASSERT_TRUE(WaitUntil([&] { return !r.h.events.Events().empty(); }));
  // Neither the late progress nor the result brought the key back.
  EXPECT_FALSE(KeyExists(path));
  auto events = r.h.events.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 0xC0001103u);
  EXPECT_EQ(events[0].category, 3);
  EXPECT_EQ(events[0].strings,
            (std::vector<std::u16string>{
                u"The service has failed to save the '128' command result. The system cannot find the file specified (2).",
                u"0xD2001007"}));
}

TEST(Records, ChildrenWriteBelowTheirRecordOnly) {
  ScopedMachineRoot root;
  Library strings(STRING_TABLE_FIXTURE);
  TestModule module(kModuleId, u"Test Module", strings.get());
  // A local resolver that matches only module->Id() exactly.
  struct Directory : IModuleDirectory {
    Module* module;
    Module* FindModule(const std::u16string& id) override { return id == module->Id() ? module : nullptr; }
  } directory;
  directory.module = &module;
  HKEY key;
  const auto path = RecordPath(131, u"{G}");
  // The record is built by hand with only Modules and State = 0. No Type value is written.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  MultiStringData ids(std::vector<std::u16string>{kModuleId});
  RegSetValueExW(key, u"Modules", 0, REG_MULTI_SZ, ids.Data(), ids.Size());
  SetDword(key, u"State", 0);
  RegCloseKey(key);

  ClientExecutionEnvironment rootEnvironment(kBase, u"{G}", CommandDescriptor(131), nullptr, &directory);
  ASSERT_EQ(rootEnvironment.Initialize(nullptr), 0u);
  auto child = rootEnvironment.CreateChild(&module);
  ASSERT_EQ(child->Initialize(nullptr), 0u);
  // The child's key is a subkey of the record, named by the module id.
  EXPECT_EQ(static_cast<ClientExecutionEnvironment&>(*child).KeyPath(), path + u"\\" + kModuleId);
  AtStartOfSecond();
  EXPECT_EQ(child->ReportProgress(2000), 0u);
  ServiceResult result;
  EXPECT_EQ(child->WriteResult(result), 0u);
  // The child's key holds only its progress and result values.
  EXPECT_EQ(Names(ReadValues(path + u"\\" + kModuleId)),
            (std::vector<std::u16string>{u"Checkpoint", u"Wait Hint", u"Severity", u"Result", u"Error Message",
                                         u"Result Code"}));
  EXPECT_EQ(DwordOf(Find(ReadValues(path), u"Checkpoint")), 1u);  // the child's report reached the record

  // Deleting the whole tree makes every later write from the child or the root return
  // ERROR_FILE_NOT_FOUND. KeyExists then shows that none of them created the key again.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()), 0);
  EXPECT_EQ(child->ReportProgress(9000), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(child->WriteResult(result), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(rootEnvironment.WriteResult(result), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(path));
}

TEST(RegistryValues, ReadTypedValues) {
  ScopedMachineRoot root;
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  StringData expand(u"%SystemRoot%\\x");
  RegSetValueExW(key, u"Expand", 0, REG_EXPAND_SZ, expand.Data(), expand.Size());
  SetDword(key, u"Number", 5);
  // 3000 units are more than ReadStringValue's first buffer holds, so the read must grow its
  // buffer.
  std::u16string longText(3000, u'z');
  StringData big(longText);
  RegSetValueExW(key, u"Big", 0, REG_SZ, big.Data(), big.Size());
  MultiStringData list(std::vector<std::u16string>{u"a", u"", u"b"});
  RegSetValueExW(key, u"List", 0, REG_MULTI_SZ, list.Data(), list.Size());
  for (const char16_t* name : {u"b", u"A", u"C"}) {
    HKEY sub;
    RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);
  }

  // The sentinel shows whether a failed read leaves the output unchanged.
  std::u16string text = u"untouched";
  // A REG_EXPAND_SZ value is returned as stored, without expanding %SystemRoot%.
  EXPECT_EQ(ReadStringValue(key, u"Expand", text), 0u);
  EXPECT_EQ(text, u"%SystemRoot%\\x");
  EXPECT_EQ(ReadStringValue(key, u"Big", text), 0u);  // more than the first buffer holds
  EXPECT_EQ(text, longText);
  text = u"untouched";
  // A REG_DWORD read as a string fails with ERROR_FUNCTION_FAILED and leaves text untouched.
  EXPECT_EQ(ReadStringValue(key, u"Number", text), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(ReadStringValue(key, u"Missing", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, u"untouched");
  std::vector<std::u16string> strings;
  // The empty middle entry is kept.
  EXPECT_EQ(ReadMultiStringValue(key, u"List", strings), 0u);
  EXPECT_EQ(strings, (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_EQ(ReadMultiStringValue(key, u"Expand", strings), ERROR_FUNCTION_FAILED);
  std::vector<std::u16string> names;
  EXPECT_EQ(EnumSubkeys(key, names), 0u);
  // The subkeys were created as b, A, C and come back as A, b, C. That is ordering without regard
  // to case; ordering by code unit would give A, C, b.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"b", u"C"}));
  RegCloseKey(key);
}

}  // namespace
