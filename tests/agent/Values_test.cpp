// Value classes, message texts and the Windows version class.
#include <gtest/gtest.h>

#include <vector>

#include "core/AgentStrings.h"
#include "values/Messages.h"
#include "values/ModuleApi.h"
#include "values/RegistryData.h"
#include "TestFolders.h"
#include "values/WindowsVersion.h"

// Defined in a C translation unit, so the sizes come from the C compiler's view of the header.
extern "C" size_t ModuleApiSizesSeenFromC(void);

namespace {

TEST(ModuleApi, CAndCppSeeTheSameLayout) {
  // The two sizes are packed into one number, with MODULE_INFO times 1000 plus MODULE_RESULT. On
  // 64-bit that is 604 * 1000 + 56 = 604056. A difference in either size changes the sum.
  EXPECT_EQ(ModuleApiSizesSeenFromC(), sizeof(MODULE_INFO) * 1000 + sizeof(MODULE_RESULT));
  EXPECT_EQ(sizeof(MODULE_INFO), 604u);
  // MODULE_RESULT is 56 bytes with 8-byte pointers and 40 bytes with 4-byte pointers.
  EXPECT_EQ(sizeof(MODULE_RESULT), sizeof(void*) == 8 ? 56u : 40u);
}

using Bytes = std::vector<BYTE>;

// Copies the value's bytes, so an empty value with a null Data() gives an empty vector.
Bytes BytesOf(const IRegistryData& data) { return Bytes(data.Data(), data.Data() + data.Size()); }

// UTF-16LE bytes of units (0 stands for a NUL).
Bytes Units(std::initializer_list<char16_t> units) {
  Bytes bytes;
  for (char16_t u : units) {
    // Low byte first. u'a' (0x61), for example, becomes 0x61, 0x00.
    bytes.push_back(static_cast<BYTE>(u & 0xFF));
    bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  return bytes;
}

TEST(RegistryData, EncodesEachKind) {
  IntegerData number(0x01020304);
  EXPECT_EQ(number.Type(), REG_DWORD);
  // Little-endian: 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(BytesOf(number), (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(number.Get(), 0x01020304u);

  StringData empty(u"");
  EXPECT_EQ(empty.Type(), REG_SZ);
  // Two bytes: just the NUL of the empty text.
  EXPECT_EQ(empty.Size(), 2u);
  StringData ab(u"ab");
  EXPECT_EQ(BytesOf(ab), Units({u'a', u'b', 0}));
  EXPECT_EQ(ab.Get(), u"ab");

  MultiStringData two({u"a", u"b"});
  EXPECT_EQ(two.Type(), REG_MULTI_SZ);
  // "a", "b" becomes a, NUL, b, NUL, NUL: 5 units, or 10 bytes.
  EXPECT_EQ(BytesOf(two), Units({u'a', 0, u'b', 0, 0}));
  EXPECT_EQ(two.GetStrings(), (std::vector<std::u16string>{u"a", u"b"}));
  MultiStringData none(std::vector<std::u16string>{});
  // An empty list has no bytes at all, not even a lone terminator, and a null data pointer.
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.Data(), nullptr);

  NoneData nothing;
  EXPECT_EQ(nothing.Type(), REG_NONE);
  EXPECT_EQ(nothing.Size(), 0u);
}

TEST(RegistryData, ClonesKeepTypeAndBytes) {
  BYTE raw[] = {1, 2, 3};
  std::vector<std::unique_ptr<IRegistryData>> values;
  values.push_back(std::make_unique<IntegerData>(7));
  values.push_back(std::make_unique<StringData>(u"x"));
  values.push_back(std::make_unique<BinaryData>(raw, 3));
  values.push_back(std::make_unique<MultiStringData>(std::vector<std::u16string>{u"p", u"q"}));
  values.push_back(std::make_unique<NoneData>());
  for (const auto& v : values) {
    auto copy = v->Clone();
    EXPECT_EQ(copy->Type(), v->Type());
    EXPECT_EQ(BytesOf(*copy), BytesOf(*v));
    // Distinct buffers are checked only when there are bytes, since an empty value may have a null
    // pointer in both copies.
    if (v->Size()) {
      EXPECT_NE(copy->Data(), v->Data());
    }
  }
}

TEST(RegistryData, SplitsMultiStrings) {
  struct Case {
    Bytes bytes;
    std::vector<std::u16string> strings;
  };
  Bytes oneByte{0x61};
  // The expected lists fit this reading: the last unit ends the list, and only NUL-terminated
  // pieces before it count. For example, a, NUL, b, NUL gives only "a", and a single odd byte
  // gives nothing.
  const Case cases[] = {
      {Units({u'a', 0, 0, u'b', 0, 0}), {u"a", u"", u"b"}},
      {Units({u'a', 0, u'b', 0}), {u"a"}},  // no final NUL
      {oneByte, {}},
      {{}, {}},
      {Units({u'a', u'b', u'c'}), {}},  // no NUL at all
      {Units({u'a', 0, 0}), {u"a"}},
      {Units({0, 0}), {u""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiStringData::Split(c.bytes.data(), static_cast<DWORD>(c.bytes.size())), c.strings);
  }
}

TEST(Parameter, FormatsNumbers) {
  // 'X' gives uppercase hex with a 0x prefix.
  EXPECT_EQ(Parameter(0xD2001007u, 'X').Text(), u"0xD2001007");
  // 'd' reads the DWORD as signed, so 0xFFFFFFFF becomes "-1".
  EXPECT_EQ(Parameter(static_cast<DWORD>(-1), 'd').Text(), u"-1");
  EXPECT_EQ(Parameter(255u, 'X').Text(), u"0xFF");
  EXPECT_EQ(Parameter(u"text").Text(), u"text");
}

TEST(ServiceResult, NewIsSuccessAndCopiesAsSpecified) {
  ServiceResult fresh;
  EXPECT_EQ(fresh.Code, 0u);
  EXPECT_EQ(fresh.Severity, 0u);
  EXPECT_EQ(fresh.SystemError, 0u);
  EXPECT_EQ(fresh.Origin, ORIGIN_AGENT);
  EXPECT_EQ(fresh.Value->Type(), REG_NONE);

  ServiceResult source;
  source.SetMessage(0xD1002001, SEVERITY_ERROR, {u"a"}, 5);
  source.Value = std::make_unique<IntegerData>(9);
  source.Origin = ORIGIN_MODULE;

  ServiceResult status;
  // CopyStatus takes the code, severity, system error and insertion strings. It leaves the value
  // as REG_NONE and the origin as ORIGIN_AGENT.
  status.CopyStatus(source);
  EXPECT_EQ(status.Code, 0xD1002001u);
  EXPECT_EQ(status.Severity, SEVERITY_ERROR);
  EXPECT_EQ(status.SystemError, 5u);
  ASSERT_EQ(status.InsertionStrings.size(), 1u);
  EXPECT_EQ(status.Value->Type(), REG_NONE);
  EXPECT_EQ(status.Origin, ORIGIN_AGENT);

  ServiceResult full;
  full.CopyFull(source);
  EXPECT_EQ(full.Value->Type(), REG_DWORD);
  // CopyFull also copies the value into a new object, not a shared pointer, and takes the origin.
  EXPECT_NE(full.Value.get(), source.Value.get());
  EXPECT_EQ(full.Origin, ORIGIN_MODULE);
}

struct TextCase {
  DWORD code;
  std::vector<Parameter> inserts;
  DWORD systemError;
  std::u16string text;
};

TEST(Status, FormatsAgentTexts) {
  // %SYSTEM_ERROR% becomes the system text plus the error number, as in 5 giving "Access is denied
  // (5).". With error 0 it stays literal. The last rows show that a missing insert or an unknown
  // code gives an empty text.
  const TextCase cases[] = {
      {MSG_WORKER_NOT_CREATED, {u"%SYSTEM_ERROR%"}, 5,
       u"The worker thread to execute the command could not be created. Access is denied (5)."},
      {MSG_WORKER_NOT_CREATED, {u"%SYSTEM_ERROR%"}, 0,
       u"The worker thread to execute the command could not be created. %SYSTEM_ERROR%"},
      {MSG_PARAMETERS_NOT_READ, {u"%SYSTEM_ERROR%"}, 1627,
       u"Could not read the command parameters. Function failed during execution (1627)."},
      // A system text that uses its %1 gets "the module", first letter raised.
      {MSG_WORKER_NOT_CREATED, {u"%SYSTEM_ERROR%"}, 193,
       u"The worker thread to execute the command could not be created. The module is not a valid Win32 "
       u"application (193)."},
      // An error without a system text leaves nothing in the placeholder's place.
      {MSG_WORKER_NOT_CREATED, {u"%SYSTEM_ERROR%"}, 0x20001234,
       u"The worker thread to execute the command could not be created. "},
      {MSG_RESULT_NOT_SAVED, {Parameter(128, 'd'), u"%SYSTEM_ERROR%"}, 2,
       u"The service has failed to save the '128' command result. The system cannot find the file specified (2)."},
      // Without insertion strings the pattern stays as it is.
      {MSG_MODULE_NOT_LOADED, {}, 0, u"The '%1' module could not be loaded. %2"},
      // An insert beyond the list: no text rather than a read past it.
      {MSG_MODULE_NOT_LOADED, {u"only one"}, 0, u""},
      {0xD2001FFF, {}, 0, u""},
      {MSG_UNHANDLED_EXCEPTION, {Parameter(0xE06D7363u, 'X')}, 574,
       u"An unhandled Win32 exception error has occurred. Status code: 0xE06D7363."},
  };
  for (const TextCase& c : cases) {
    Status status;
    status.SetMessage(c.code, SEVERITY_ERROR, c.inserts, c.systemError);
    // On failure, the code is printed in hex.
    EXPECT_EQ(status.FormatText(AgentStrings()), c.text) << std::hex << c.code;
  }
}

TEST(Status, AgentTableHoldsItsTexts) {
  const std::u16string texts[] = {
      u"The '%1' module could not be loaded. %2",
      u"The '%1' control code is not supported by any of the modules.",
      u"Control code %1 execution by the '%2' module was requested and this module is stopped now.",
      u"The '%1' module is already started.",
      u"The '%1' module is already stopped or has not been started.",
      u"The module can not execute the command in parallel.",
      u"The client session to execute the command is not found.",
      u"The service has failed to save the '%1' command result. %2",
      u"The module is not responding.",
      u"An unhandled Win32 exception error has occurred. Status code: %1.",
      u"The service has failed to prepare for the command execution. %1",
      u"Could not read the command parameters. %1",
      u"The worker thread to execute the command could not be created. %1",
      u"The service has failed to locate the command executing modules. %1",
      u"The command execution status is unknown.",
      u"The '%1' control code is not supported by the '%2' module.",
      u"The list of Modules defined for command execution is invalid. Provided module IDs: %1.",
      u"The '%1' module could not be stopped because it is currently in use.",
      u"Could not retrieve the '%1' environment variable. %2",
  };
  // The table is consecutive from 0xD2001000, so row k is code 0xD2001000 + k. Row 6 is 0xD2001006
  // and row 7 is 0xD2001007, the codes in the events of the Records tests.
  DWORD code = 0xD2001000;
  for (const auto& text : texts) {
    Status status;
    status.Code = code++;
    // Without insertion strings the pattern comes back unchanged.
    EXPECT_EQ(status.FormatText(AgentStrings()), text);
  }
  std::u16string zero, one;
  EXPECT_EQ(LoadStringText(AgentStrings(), 0, zero), 0u);
  // Id 0 is what fills a system text's %1, raised to "The module" at the start of a sentence.
  EXPECT_EQ(zero, u"the module");
  EXPECT_EQ(LoadStringText(AgentStrings(), 1, one), 0u);
  // Id 1 wraps a system text and its error number, giving for example "Access is denied (5).".
  EXPECT_EQ(one, u"%1 (%2).");
}

TEST(WindowsVersion, Classes) {
  struct Case {
    DWORD major, minor;
    BYTE type;
    DWORD versionClass;
  };
  const BYTE ws = 1, srv = 3;
  const Case cases[] = {
      {4, 0, ws, 1}, {5, 0, ws, 2}, {5, 1, ws, 3}, {5, 2, ws, 3}, {5, 2, srv, 4}, {5, 3, ws, 0},
      {6, 0, ws, 5}, {6, 0, srv, 6}, {6, 1, ws, 7}, {6, 1, 2, 8},  {6, 2, ws, 9}, {6, 3, srv, 9},
      {10, 0, ws, 9}, {3, 51, srv, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowsVersionClass(2, c.major, c.minor, c.type), c.versionClass) << c.major << "." << c.minor;
  EXPECT_EQ(WindowsVersionClass(1, 10, 0, ws), 0u);
}

TEST(WindowsVersion, ClassOfTheRunningMachine) {
  test::ScopedMachineRoot root;
  EXPECT_EQ(GetWindowsVersionClass(), 9u);  // the default machine: 10.0 workstation
  struct Case {
    const char* ini;
    DWORD versionClass;
  };
  const Case cases[] = {
      {"[Machine]\nWindows=5.2\nProductType=server\n", 4},
      {"[Machine]\nWindows=6.1\nProductType=workstation\n", 7},
      {"[Machine]\nWindows=5.0\n", 2},
  };
  for (const Case& c : cases) {
    // GetWindowsVersionClass reads machine.ini again on each call. A missing ProductType gives 2
    // for Windows 5.0, the class of a 5.0 workstation.
    test::WriteFile(root / "machine.ini", c.ini);
    EXPECT_EQ(GetWindowsVersionClass(), c.versionClass) << c.ini;
  }
}

}  // namespace
