/*
 * Exercises the resource calls against the program's own table and two test libraries. Resources
 * are found by name and type in any letter case, read back through Read and compared with the
 * files they were built from, fetched by SourceFile. They are also enumerated through
 * EnumResourceNamesW with the Collect and StopAtSecond callbacks. The tests further check the
 * error each failed lookup leaves, that a handle answers only for its own module's table, that a
 * truncated library file is refused at load, and that GetModuleHandleExW maps an address back to
 * the module holding it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "win/Modules.h"
#include "win/Resources.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// Reads a file from the RESOURCE_FILES folder whole and in binary mode, so resource bytes can be
// compared exactly with their source.
std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(RESOURCE_FILES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of a resource, or nullopt with the last error kept.
std::optional<std::string> Read(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // Returns before any other call on a miss, so GetLastError still holds the error FindResourceW
  // set, which callers print or check.
  HRSRC resource = FindResourceW(module, name, type);
  if (!resource) return std::nullopt;
  const void* data = LockResource(LoadResource(module, resource));
  // The length comes from SizeofResource, not a terminator, so a zero-length resource such as
  // empty.txt reads back as an empty string rather than nullopt.
  return std::string(static_cast<const char*>(data), SizeofResource(module, resource));
}

// Enumeration callback: appends each name to the vector passed through param and returns TRUE so
// enumeration runs to the end of the type.
BOOL Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  reinterpret_cast<std::vector<std::string>*>(param)->push_back(Utf16ToUtf8(name));
  return TRUE;
}

BOOL StopAtSecond(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(param);
  names->push_back(Utf16ToUtf8(name));
  // Returns FALSE once two names are held, so the second name is recorded before enumeration
  // stops.
  return names->size() < 2;
}

std::vector<std::string> Names(HMODULE module, LPCWSTR type) {
  std::vector<std::string> names;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; a failed call still returns whatever was collected.
  EXPECT_TRUE(EnumResourceNamesW(module, type, Collect, reinterpret_cast<LONG_PTR>(&names)));
  return names;
}

TEST(Resources, TheProgramFindsItsOwnBytesByNameInAnyCase) {
  struct Case {
    const char16_t* name;
    LPCWSTR type;
    const char* file;
  };
  // The last two program.skin entries spell both name and type in different case, with the type
  // given as a string, so name and type lookups must both ignore case.
  const Case cases[] = {{u"First", RT_RCDATA, "first.txt"},
                        {u"SECOND", RT_RCDATA, "second.txt"},
                        {u"programskin", u"DXSKINS", "program.skin"},
                        {u"ProgramSkin", u"dxSkins", "program.skin"},
                        {u"empty", RT_RCDATA, "empty.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    std::optional<std::string> bytes = Read(nullptr, c.name, c.type);
    // Stops the test at the first miss and prints the error FindResourceW left.
    ASSERT_TRUE(bytes.has_value()) << GetLastError();
    EXPECT_EQ(*bytes, SourceFile(c.file));
  }
}

TEST(Resources, MissingTypesAndNamesAnswerTheirErrors) {
  struct Case {
    const char16_t* name;
    LPCWSTR type;
    DWORD error;
  };
  // Each case separates a missing type from a missing name: First exists only as RCDATA, so under
  // DXSKINS it is a name miss, while icon groups and the text type "10" are absent altogether, the
  // string not matching the numbered RCDATA type.
  const Case cases[] = {{u"First", RT_GROUP_ICON, ERROR_RESOURCE_TYPE_NOT_FOUND},
                        {u"First", u"DXSKINS", ERROR_RESOURCE_NAME_NOT_FOUND},
                        {u"ProgramSkin", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
                        {u"Third", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
                        {u"First", u"10", ERROR_RESOURCE_TYPE_NOT_FOUND},
                        {u"Text", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND}};  // the module's, not ours
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // Cleared so a call that fails without setting an error cannot pass on a stale code.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  // Only the error left after both null-handle calls is checked.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Resources, EnumerationFollowsTheTableAndStopsWhenAsked) {
  // Names come back upper-cased and in table order, not sorted: SECOND precedes EMPTY.
  EXPECT_EQ(Names(nullptr, RT_RCDATA), (std::vector<std::string>{"FIRST", "SECOND", "EMPTY"}));
  EXPECT_EQ(Names(nullptr, u"dxskins"), (std::vector<std::string>{"PROGRAMSKIN"}));

  std::vector<std::string> names;
  // A callback that stops early makes the whole call fail with ERROR_RESOURCE_ENUM_USER_STOP.
  EXPECT_FALSE(EnumResourceNamesW(nullptr, RT_RCDATA, StopAtSecond, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_ENUM_USER_STOP);
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "SECOND"}));

  names.clear();
  // A type absent from the table fails before any callback runs, leaving names empty.
  EXPECT_FALSE(EnumResourceNamesW(nullptr, RT_GROUP_ICON, Collect, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_TRUE(names.empty());
}

TEST(Resources, ALibraryAnswersOnlyItsOwnTable) {
  HMODULE module = LoadLibraryW(u"ResourceModule.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Read(module, u"text", RT_RCDATA), SourceFile("module.txt"));
  EXPECT_EQ(Read(module, u"Skin", u"DXSKINS"), SourceFile("module.skin"));
  EXPECT_EQ(Names(module, RT_RCDATA), std::vector<std::string>{"TEXT"});
  // The program's own First is not visible through the library's handle.
  EXPECT_EQ(FindResourceW(module, u"First", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  // Its dependant has no table of its own, though a symbol lookup through
  // it would reach the dependency's.
  HMODULE user = LoadLibraryW(u"ResourceUser.dll");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(GetProcAddress(user, "ResourceUserMarker"), nullptr);
  EXPECT_EQ(FindResourceW(user, u"Text", RT_RCDATA), nullptr);
  // A module with no table at all reports the type, not the name, as missing.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

  // A built-in system library has none either.
  EXPECT_EQ(FindResourceW(LoadLibraryW(u"kernel32"), u"Text", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// A library file cut short (a broken copy or download) is refused before
// the loader maps it, as a file that is no library; the whole file loads.
TEST(Resources, ALibraryFileCutShortIsRefusedBeforeItIsMapped) {
  const std::filesystem::path whole = std::filesystem::path(LIBRARY_FOLDER) / "ResourceModule.dll";
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The file must exceed 4096 bytes so that every cut below, the 4096 one included, is strictly
  // shorter than the whole.
  ASSERT_GT(bytes.size(), 4096u);
  test::TempFolder folder("cut-library");
  for (const std::size_t size : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{4096},
                                 bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(size);
    const std::filesystem::path cut = folder / ("Cut" + std::to_string(size) + ".dll");
    test::WriteFile(cut, bytes.substr(0, size));
    // Cleared first so ERROR_BAD_EXE_FORMAT must come from this load.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryW(Utf8ToUtf16(cut.string()).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  }
  // The whole file, copied into the same temporary folder, loads and yields its resources, so the
  // refusals above come from length alone, not from the path.
  const std::filesystem::path copy = folder / "Whole.dll";
  test::WriteFile(copy, bytes);
  HMODULE module = LoadLibraryW(Utf8ToUtf16(copy.string()).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Read(module, u"Skin", u"DXSKINS"), SourceFile("module.skin"));
}

TEST(Resources, AModuleFindsItsOwnHandleFromAnAddress) {
  HMODULE module = LoadLibraryW(u"ResourceModule.dll");
  ASSERT_NE(module, nullptr);
  FARPROC marker = GetProcAddress(module, "ResourceModuleMarker");
  ASSERT_NE(marker, nullptr);
  HMODULE found = nullptr;
  // With FROM_ADDRESS the name argument is read as an address inside a module; UNCHANGED_REFCOUNT
  // returns the handle without taking another reference.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(marker), &found));
  EXPECT_EQ(found, module);

  static const int inProgram = 0;
  // The address of a static in the test program resolves to the program's own module, whose table
  // holds First.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&inProgram),
                                 &found));
  EXPECT_EQ(Read(found, u"First", RT_RCDATA), SourceFile("first.txt"));

  // Without FROM_ADDRESS a library name is expected to be refused with ERROR_INVALID_PARAMETER and
  // the out handle reset to null.
  EXPECT_FALSE(GetModuleHandleExW(0, u"ResourceModule.dll", &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
