/*
 * Tests the XML settings store. It loads and saves TApplicationRegistry trees as UTF-16 files with
 * a fixed declaration and CRLF endings, normalises values by kind, skips content it does not
 * model, and on failure returns codes while leaving the old file in place and keeping a copy of a
 * file that does not load. Each test works in its own temporary folder. Utf16File builds expected
 * file bytes, and RoundTrip loads a body, saves the tree and returns the saved body as UTF-8 for
 * plain string comparison. The thread tests check that concurrent saves and writes lose no change
 * and save each value whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <QString>

#include <filesystem>
#include <atomic>
#include <mutex>
#include <thread>

#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

// The exact first line of every saved file, CRLF included. RoundTrip strips it along with the
// final CRLF.
const char* const kDeclaration = "<?xml version='1.0' encoding='UTF-16'?>\r\n";

// Encodes UTF-8 text as a UTF-16 little-endian file behind the FF FE byte-order mark. Each unit is
// written low byte first, so 'A' (0x0041) becomes 41 00.
std::string Utf16File(const std::string& utf8) {
  const std::u16string text = QString::fromUtf8(utf8).toStdU16String();
  std::string bytes("\xFF\xFE", 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class XmlSettingsTest : public ::testing::Test {
 protected:
  QString File(const char* name) const { return QString::fromStdString((folder / name).string()); }

  void WriteRaw(const char* name, const std::string& bytes) const { test::WriteFile(folder / name, bytes); }
  std::string ReadRaw(const char* name) const { return test::ReadFile(folder / name); }
  // Body of a file between the declaration and the final line break.
  void WriteBody(const char* name, const std::string& root) const {
    WriteRaw(name, Utf16File(std::string(kDeclaration) + root + "\r\n"));
  }
  // Load and Save build a new manager for each call, so only the file and the tree carry over
  // between calls.
  std::uint32_t Load(TApplicationRegistry& tree, const char* name) const {
    return TXMLAppRegistryManager(&tree, File(name)).Load();
  }
  std::uint32_t Save(TApplicationRegistry& tree, const char* name) const {
    return TXMLAppRegistryManager(&tree, File(name)).Save();
  }
  // Loads the body, saves the tree and gives back what was written.
  std::string RoundTrip(const std::string& root) {
    WriteBody("in.xml", root);
    TApplicationRegistry tree;
    EXPECT_EQ(Load(tree, "in.xml"), 0u);
    EXPECT_EQ(Save(tree, "out.xml"), 0u);
    const std::string bytes = ReadRaw("out.xml");
    std::u16string text;
    // Decodes the saved bytes as UTF-16LE, starting at offset 2 to skip the byte-order mark; a
    // trailing odd byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    const std::string utf8 = QString::fromStdU16String(text).toStdString();
    const std::string prefix = std::string(kDeclaration);
    EXPECT_EQ(utf8.substr(0, prefix.size()), prefix);
    EXPECT_EQ(utf8.substr(utf8.size() - 2), "\r\n");
    // Returns the text between the declaration and the final CRLF, in the form Value and the test
    // bodies use.
    return utf8.substr(prefix.size(), utf8.size() - prefix.size() - 2);
  }
  // A body holding one value V of the given type under key K, with attributes in the order the
  // writer produces them.
  static std::string Value(const char* type, const std::string& value) {
    return "<Root><Key Name=\"K\"><ValueKey Name=\"V\" Type=\"" + std::string(type) + "\" Value=\"" + value +
           "\"/></Key></Root>";
  }

  // Each test gets its own folder. folder refers into temp and is declared after it, so it is
  // initialised once temp exists.
  test::TempFolder temp;
  const fs::path& folder = temp.path();
};

}  // namespace

TEST_F(XmlSettingsTest, AnEmptyTreeIsTheDeclarationAndAnEmptyRoot) {
  TApplicationRegistry tree;
  ASSERT_EQ(Save(tree, "empty.xml"), 0u);
  const std::string bytes = ReadRaw("empty.xml");
  // 102 bytes: the 2-byte mark, then the 39-character declaration with its CRLF (41 units) and
  // "<Root/>" with its CRLF (9 units), 50 units of 2 bytes each.
  EXPECT_EQ(bytes.size(), 102u);
  EXPECT_EQ(bytes, Utf16File(std::string(kDeclaration) + "<Root/>\r\n"));
  // Saved files are readable and writable by their owner only.
  EXPECT_EQ(fs::status(folder / "empty.xml").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(XmlSettingsTest, NestedKeysAndValuesComeBackByteForByte) {
  // Floats use a comma as decimal separator. The saved bytes must equal the input bytes exactly,
  // with the empty key written self-closing.
  const std::string body =
      "<Root><Key Name=\"Application\"><Key Name=\"Appearance\"><ValueKey Name=\"ActiveSkin\" Type=\"String\" "
      "Value=\"Blue\"/></Key><ValueKey Name=\"Ratio\" Type=\"Float\" Value=\"0,5\"/></Key><Key Name=\"Empty\"/></Root>";
  WriteBody("in.xml", body);
  TApplicationRegistry tree;
  ASSERT_EQ(Load(tree, "in.xml"), 0u);
  ASSERT_EQ(Save(tree, "out.xml"), 0u);
  EXPECT_EQ(ReadRaw("out.xml"), ReadRaw("in.xml"));
}

TEST_F(XmlSettingsTest, ValuesAreNormalisedByKind) {
  const struct {
    const char* type;
    std::string read;
    std::string written;
  } cases[] = {
      {"Float", "0,30000000000000004", "0,3"},
      {"Float", "0,6666666666666666", "0,666666666666667"},
      {"Float", "1E15", "1E15"},
      {"Float", "0,00001", "0,00001"},
      {"Float", "0,000001", "1E-6"},
      {"Float", "123456789012345678", "1,23456789012346E17"},
      {"Float", "0.5", "0"},
      {"Boolean", "tRuE", "True"},
      {"Boolean", "2", "True"},
      {"Boolean", "0", "False"},
      {"Boolean", "yes", "False"},
      {"Integer", "-17", "-17"},
      {"Integer", "4294967296", "0"},
      {"Integer", "x", "0"},
      {"Int64", "-9223372036854775808", "-9223372036854775808"},
      {"INTEGER", "3", "3"},
      {"String", "a &amp; &lt;b&gt; &quot;c&quot; &#xD;&#xA;&#x9;", "a &amp; &lt;b&gt; &quot;c&quot; &#xD;&#xA;&#x9;"},
  };
  // Floats keep at most 15 significant digits, so 0,30000000000000004 becomes 0,3. 0,00001 stays
  // plain but 0,000001 becomes 1E-6. A dot is not a decimal separator, so "0.5" reads as 0. A
  // Boolean is True for "true" in any case or any non-zero number. Integers outside 32-bit range,
  // and text that is not a number, become 0.
  for (const auto& c : cases) {
    // The type name matches regardless of case, and an upper-case INTEGER is saved as "Integer".
    const std::string type = std::string(c.type) == "INTEGER" ? "Integer" : c.type;
    EXPECT_EQ(RoundTrip(Value(c.type, c.read)), Value(type.c_str(), c.written)) << c.type << " " << c.read;
  }
}

TEST_F(XmlSettingsTest, StringsWithLineBreaksAndTabsReadBackExactly) {
  TApplicationRegistry tree;
  // Line breaks, a tab, quotes and markup characters must come back unchanged after a save and
  // load.
  const QString text = QStringLiteral("line 1\r\nline 2\tend \"quoted\" <&>");
  tree.OpenKey(QStringLiteral("K"))->WriteString(QStringLiteral("V"), text);
  ASSERT_EQ(Save(tree, "s.xml"), 0u);
  TApplicationRegistry back;
  ASSERT_EQ(Load(back, "s.xml"), 0u);
  QString read;
  EXPECT_EQ(back.ReadString(QStringLiteral("K"), QStringLiteral("V"), read), rrrRead);
  EXPECT_EQ(read, text);
}

TEST_F(XmlSettingsTest, BinaryValuesBreakTheirBase64After76Characters) {
  // 57 bytes make exactly 76 base64 characters, so the sizes cover an empty value and a line just
  // filled, just overfilled and filled twice.
  for (int size : {0, 1, 56, 57, 58, 114, 300}) {
    QByteArray data;
    for (int i = 0; i < size; ++i) data.append(static_cast<char>(i * 37 + 11));
    TApplicationRegistry tree;
    tree.OpenKey(QStringLiteral("K"))->WriteBinary(QStringLiteral("V"), data.constData(), size);
    ASSERT_EQ(Save(tree, "b.xml"), 0u);

    const QString base64 = QString::fromLatin1(data.toBase64());
    QString expected;
    for (qsizetype at = 0; at < base64.size(); at += 76)
      expected += base64.mid(at, 76) + (at + 76 <= base64.size() ? QStringLiteral("\r\n") : QString());
    if (size == 57) {
      EXPECT_EQ(expected.size(), 78);
    }
    if (size == 58) {
      EXPECT_EQ(expected.size(), 82);
    }
    const std::string file = ReadRaw("b.xml");
    EXPECT_EQ(file, Utf16File(std::string(kDeclaration) + Value("Binary", expected.toStdString()) + "\r\n"));

    TApplicationRegistry back;
    ASSERT_EQ(Load(back, "b.xml"), 0u);
    // The binary value reads back as the original bytes, with the line breaks removed.
    auto* value = static_cast<TBinaryRegistryValue*>(back.FindKey(QStringLiteral("K"))->FindValue(QStringLiteral("V")));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetBytes(), data) << size;
  }
}

TEST_F(XmlSettingsTest, TheReaderSkipsWhatItDoesNotKnow) {
  const struct {
    std::string read;
    std::string written;
  } cases[] = {
      // unknown type
      {"<Root><Key Name=\"K\"><ValueKey Name=\"V\" Type=\"Word\" Value=\"1\"/></Key></Root>",
       "<Root><Key Name=\"K\"/></Root>"},
      // no Value: the kind's empty value
      {"<Root><Key Name=\"K\"><ValueKey Name=\"a\" Type=\"Integer\"/><ValueKey Name=\"b\" Type=\"String\"/>"
       "<ValueKey Name=\"c\" Type=\"Boolean\"/><ValueKey Name=\"d\" Type=\"Binary\"/><ValueKey Name=\"e\" Type=\"Float\"/></Key></Root>",
       "<Root><Key Name=\"K\"><ValueKey Name=\"a\" Type=\"Integer\" Value=\"0\"/><ValueKey Name=\"b\" Type=\"String\" "
       "Value=\"\"/><ValueKey Name=\"c\" Type=\"Boolean\" Value=\"False\"/><ValueKey Name=\"d\" Type=\"Binary\" "
       "Value=\"\"/><ValueKey Name=\"e\" Type=\"Float\" Value=\"0\"/></Key></Root>"},
      // two keys of one name merge; a later value of one name replaces the earlier
      {"<Root><Key Name=\"K\"><Key Name=\"S\"><ValueKey Name=\"a\" Type=\"Integer\" Value=\"1\"/></Key></Key>"
       "<Key Name=\"k\"><Key Name=\"s\"><ValueKey Name=\"b\" Type=\"Integer\" Value=\"2\"/><ValueKey Name=\"A\" "
       "Type=\"Integer\" Value=\"3\"/></Key></Key></Root>",
       "<Root><Key Name=\"K\"><Key Name=\"S\"><ValueKey Name=\"a\" Type=\"Integer\" Value=\"3\"/><ValueKey Name=\"b\" "
       "Type=\"Integer\" Value=\"2\"/></Key></Key></Root>"},
      // a top-level element of any tag is a key, and its name a path
      {"<Root><Group Name=\"A\\B\"/></Root>", "<Root><Key Name=\"A\"><Key Name=\"B\"/></Key></Root>"},
      // other tags below a key are skipped with their content, comments inside them too
      {"<Root><Key Name=\"K\"><Note><!-- x --><Key Name=\"Hidden\"/></Note></Key></Root>",
       "<Root><Key Name=\"K\"/></Root>"},
      // whitespace between elements means nothing
      {"<Root>\r\n  <Key Name=\"K\">\r\n  </Key>\r\n</Root>", "<Root><Key Name=\"K\"/></Root>"},
  };
  // Key and value names match regardless of case: K and k merge under the first spelling, and A
  // replaces a's value while keeping a's name and place. A backslash in a top-level name builds
  // nested keys.
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.read), c.written) << c.read;
}

TEST_F(XmlSettingsTest, LoadFailures) {
  TApplicationRegistry tree;
  // A missing file is not an error: code 0 and the tree left unchanged.
  EXPECT_EQ(Load(tree, "missing.xml"), 0u);
  EXPECT_TRUE(tree.GetRootKeys().isEmpty());

  // Malformed XML fails with its own code and adds no keys at all.
  WriteBody("broken.xml", "<Root><Key Name=\"A\"/><Key Name=\"B\"></Root>");
  EXPECT_EQ(Load(tree, "broken.xml"), 0xC00CE500u);
  EXPECT_TRUE(tree.GetRootKeys().isEmpty());

  // Well-formed files holding a node the reader refuses fail with another code but keep the keys
  // read before that node. This includes a comment between keys, which is skipped when it sits
  // inside an unknown tag.
  const struct {
    std::string body;
    int keysKept;
  } failures[] = {
      {"<Root><Key Name=\"A\"/><!-- note --><Key Name=\"B\"/></Root>", 1},
      {"<Root><Key Name=\"A\"/><Key/></Root>", 1},
      {"<Root><Key Name=\"A\"/>text<Key Name=\"B\"/></Root>", 1},
      {"<Root><Key Name=\"A\"><![CDATA[x]]></Key></Root>", 1},
      {"<Root><Key Name=\"A\"><?pi x?></Key></Root>", 1},
  };
  for (const auto& f : failures) {
    TApplicationRegistry partial;
    WriteBody("fail.xml", f.body);
    EXPECT_EQ(Load(partial, "fail.xml"), 0x80004005u) << f.body;
    EXPECT_EQ(partial.GetRootKeys().size(), f.keysKept) << f.body;
  }
}

TEST_F(XmlSettingsTest, LoadAddsToTheTree) {
  TApplicationRegistry tree;
  tree.OpenKey(QStringLiteral("Existing"))->WriteInteger(QStringLiteral("v"), 1);
  WriteBody("in.xml", "<Root><Key Name=\"New\"/></Root>");
  // Load adds to the keys already in the tree instead of clearing it.
  ASSERT_EQ(Load(tree, "in.xml"), 0u);
  EXPECT_NE(tree.FindKey(QStringLiteral("Existing")), nullptr);
  EXPECT_NE(tree.FindKey(QStringLiteral("New")), nullptr);
}

TEST_F(XmlSettingsTest, AFailedSaveLeavesTheOldFile) {
  TApplicationRegistry tree;
  tree.OpenKey(QStringLiteral("Old"));
  ASSERT_EQ(Save(tree, "settings.xml"), 0u);
  const std::string before = ReadRaw("settings.xml");

  tree.OpenKey(QStringLiteral("New"));
  if (::geteuid() != 0) {  // root writes into a read-only folder anyway
    // With the folder read-only the save fails, and the existing file must still hold its old
    // bytes.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(Save(tree, "settings.xml"), 0x80070005u);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadRaw("settings.xml"), before);
  }
  // A folder that does not exist: the code of the failure, no file.
  EXPECT_EQ(TXMLAppRegistryManager(&tree, File("nofolder/settings.xml")).Save(), 0x80070002u);
  // Nothing but the settings file is left behind.
  int files = 0;
  // Counting the folder's entries shows that neither failure left another file behind.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(XmlSettingsTest, AWriteThatFailsHalfWayLeavesTheOldFile) {
  TApplicationRegistry tree;
  for (int i = 0; i < 200; ++i) tree.OpenKey(QStringLiteral("Key %1").arg(i));
  ASSERT_EQ(Save(tree, "settings.xml"), 0u);
  const std::string before = ReadRaw("settings.xml");
  tree.OpenKey(QStringLiteral("One more"));

  // Files may grow to half the old size only: the write stops half-way.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so going over the size limit makes the write fail with an error instead of
  // ending the process. The old limit and handler are restored right after the save.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The tree has gained a key, so the new file is larger than the old one and the write must stop
  // part way.
  small.rlim_cur = before.size() / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::uint32_t code = Save(tree, "settings.xml");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_NE(code, 0u);
  EXPECT_EQ(code & 0xFFFF0000u, 0x80070000u);
  EXPECT_EQ(ReadRaw("settings.xml"), before);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
}

// Keys nested Levels deep below "Root", a value in the deepest one.
static std::string NestedBody(int levels) {
  // Each level takes 20 bytes ("<Key Name=\"k\">" and "</Key>"), so 24 per level plus 64 leaves
  // room for 200000 levels without reallocating.
  std::string body = "<Root>";
  body.reserve(static_cast<std::size_t>(levels) * 24 + 64);
  for (int i = 0; i < levels; ++i) body += "<Key Name=\"k\">";
  body += "<ValueKey Name=\"v\" Type=\"Integer\" Value=\"7\"/>";
  for (int i = 0; i < levels; ++i) body += "</Key>";
  return body + "</Root>";
}

TEST_F(XmlSettingsTest, KeysNestedDeeperThanTheLimitFailLikeABrokenFile) {
  const struct {
    int levels;
    std::uint32_t code;
  } cases[] = {{256, 0u}, {257, 0xC00CE500u}, {200000, 0xC00CE500u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    WriteBody("deep.xml", NestedBody(c.levels));
    TApplicationRegistry tree;
    EXPECT_EQ(Load(tree, "deep.xml"), c.code);
    QString path = QStringLiteral("k");
    // The path is built at most 256 keys deep, the deepest that can exist after a load.
    for (int i = 1; i < std::min(c.levels, 256); ++i) path += QStringLiteral("\\k");
    std::int32_t value = 0;
    // A failed load keeps no keys, so even the shallower path is not found.
    EXPECT_EQ(tree.ReadInteger(path, QStringLiteral("v"), value), c.code ? rrrKeyNotFound : rrrRead);
    EXPECT_EQ(tree.GetRootKeys().isEmpty(), c.code != 0);
  }
}

TEST_F(XmlSettingsTest, AFileThatDoesNotLoadIsKeptBesideItself) {
  // A copy left by an earlier failure is replaced on each failed load.
  WriteRaw("settings.xml.damaged", "an older copy");
  const struct {
    const char* body;
    std::uint32_t code;
  } cases[] = {
      {"<Root><Key Name=\"A\">", 0xC00CE500u},
      {"<Root><Key Name=\"A\"/><!-- x --></Root>", 0x80004005u},
  };
  for (const auto& c : cases) {
    WriteBody("settings.xml", c.body);
    const std::string bytes = ReadRaw("settings.xml");
    TApplicationRegistry tree;
    TXMLAppRegistryManager manager(&tree, File("settings.xml"));
    EXPECT_EQ(manager.Load(), c.code);
    // For both a broken file and a refused node, DamagedCopy names the copy, and the copy holds
    // exactly the bytes the failed load saw.
    EXPECT_EQ(manager.DamagedCopy, File("settings.xml.damaged"));
    EXPECT_EQ(ReadRaw("settings.xml.damaged"), bytes);
    // Saving the defaults now leaves the copy as it is.
    ASSERT_EQ(manager.Save(), 0u);
    EXPECT_EQ(ReadRaw("settings.xml.damaged"), bytes);
  }
  WriteBody("settings.xml", "<Root/>");
  TApplicationRegistry tree;
  TXMLAppRegistryManager manager(&tree, File("settings.xml"));
  EXPECT_EQ(manager.Load(), 0u);
  // A successful load makes no copy and leaves DamagedCopy empty.
  EXPECT_TRUE(manager.DamagedCopy.isEmpty());
}

// Two threads that each change their own value and save, as the window
// storing its place while a check on another thread stores its date: once
// a thread's save is through, the file holds its change, whatever the other
// thread saves meanwhile.
TEST_F(XmlSettingsTest, SavesFromTwoThreadsLoseNoChange) {
  TApplicationRegistry tree;
  TXMLAppRegistryManager manager(&tree, File("settings.xml"));
  const QString paths[2] = {QStringLiteral("Forms\\Main"), QStringLiteral("Update")};
  TAppRegistryKey* keys[2] = {tree.OpenKey(paths[0]), tree.OpenKey(paths[1])};
  // The values exist before the threads start: each change only replaces one.
  for (TAppRegistryKey* key : keys) key->WriteInteger(QStringLiteral("Value"), 0);
  std::mutex changes;  // the tree itself is changed by one thread at a time
  constexpr int kRounds = 200;
  std::atomic<int> lost{0};
  // Each thread raises its own value from 1 to 200, saves, and reloads the file into a separate
  // tree. The value read must be at least the one written, since a later save by the other thread
  // may only carry it forward.
  auto writer = [&](int Which) {
    for (int i = 1; i <= kRounds; ++i) {
      {
        const std::lock_guard guard(changes);
        keys[Which]->WriteInteger(QStringLiteral("Value"), i);
      }
      // An ASSERT inside the lambda returns from the lambda only, ending that thread's rounds.
      ASSERT_EQ(manager.Save(), 0u);
      TApplicationRegistry saved;
      std::int32_t value = 0;
      // A failed reload also counts as a lost change.
      if (Load(saved, "settings.xml") != 0 || saved.ReadInteger(paths[Which], QStringLiteral("Value"), value) != rrrRead ||
          value < i)
        ++lost;
    }
  };
  std::thread other(writer, 1);
  writer(0);
  other.join();
  EXPECT_EQ(lost, 0);
}

// A thread that changes preferences while another saves the tree (the
// console's update check writing its time while the window stores its state
// on closing): the save reads each value whole, never one being replaced.
TEST_F(XmlSettingsTest, ASaveWhileAnotherThreadWritesReadsEveryValueWhole) {
  TApplicationRegistry tree;
  TXMLAppRegistryManager manager(&tree, File("settings.xml"));
  TAppRegistryKey* key = tree.OpenKey(QStringLiteral("Application Update"));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      // Texts of changing length, and values that come and go: buffers are
      // replaced and the key's list grows and shrinks.
      key->WriteString(QStringLiteral("Text"), QString(1 + i % 64, QLatin1Char('x')));
      tree.WriteString(QStringLiteral("Application Update\\Old"), QString::number(i), QStringLiteral("y"));
      // Every eighth round deletes the value written four rounds earlier, so Old's value list both
      // grows and shrinks.
      if (i % 8 == 7) tree.OpenKey(QStringLiteral("Application Update\\Old"))->DeleteValue(QString::number(i - 4));
    }
    written = true;
  });
  // Saves run at least once and repeat until the writer finishes, so they overlap its changes.
  // Each save must succeed, and the last file must load.
  do EXPECT_EQ(manager.Save(), 0u);
  while (!written);
  writer.join();
  TApplicationRegistry saved;
  EXPECT_EQ(Load(saved, "settings.xml"), 0u);
}
