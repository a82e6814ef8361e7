/*
 * Checks the settings tree. TApplicationRegistry opens and finds keys by backslash-separated
 * paths, compared without regard to case. TAppRegistryKey stores typed values and reports each
 * read with an rrr result code. Writes refuse text that XML cannot hold, and refused writes change
 * nothing. TBaseTreeNode keeps parent and child links consistent on moves and removals. Deleting a
 * key frees its whole subtree.
 */
#include <gtest/gtest.h>

#include "TApplicationRegistry_Unit.h"

namespace {

// Lists the value names in stored order, so tests can see where a write placed a value.
QStringList ValueNames(const TAppRegistryKey* key) {
  QStringList names;
  for (int i = 0; i < key->GetValueCount(); ++i) names << key->GetValue(i)->Name;
  return names;
}

// Counts live keys, to see that freeing a key frees its whole subtree.
struct TCountedKey : TAppRegistryKey {
  // Live refers to the test's counter, which outlives every key. Construction adds one and the
  // destructor takes one away, so the counter drops to zero only when all keys are freed.
  TCountedKey(const QString& name, TAppRegistryKey* parent, int& live) : TAppRegistryKey(name, parent), Live(live) {
    ++Live;
  }
  ~TCountedKey() override { --Live; }
  int& Live;
};

}  // namespace

TEST(SettingsTree, OpenKeyCreatesThePathAndFindKeyIgnoresCase) {
  TApplicationRegistry tree;
  // Creates both levels of the path in one call.
  TAppRegistryKey* inner = tree.OpenKey(QStringLiteral("Preferences\\Hyper Threading"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Name, "Hyper Threading");
  ASSERT_EQ(tree.GetRootKeys().size(), 1);
  EXPECT_EQ(tree.GetRootKeys()[0]->GetChildCount(), 1);
  EXPECT_EQ(tree.FindKey(QStringLiteral("PREFERENCES\\hyper threading")), inner);
  // Opening an existing path with other letter case returns the same key and creates nothing.
  EXPECT_EQ(tree.OpenKey(QStringLiteral("preferences\\HYPER THREADING")), inner);
  EXPECT_EQ(tree.FindKey(QStringLiteral("Preferences\\Missing")), nullptr);
  // A null parent makes GetSubKeys return the root keys.
  EXPECT_EQ(tree.GetSubKeys(nullptr), tree.GetRootKeys());
}

TEST(SettingsTree, TrailingBackslashIsIgnoredLeadingOneNamesAnEmptyKey) {
  TApplicationRegistry tree;
  TAppRegistryKey* key = tree.OpenKey(QStringLiteral("A\\B"));
  // A trailing backslash opens the same key.
  EXPECT_EQ(tree.OpenKey(QStringLiteral("A\\B\\")), key);
  // A leading backslash makes an empty first segment: a second root key named "" that holds its
  // own A.
  TAppRegistryKey* other = tree.OpenKey(QStringLiteral("\\A"));
  EXPECT_NE(other, key);
  ASSERT_EQ(tree.GetRootKeys().size(), 2);
  EXPECT_EQ(tree.GetRootKeys()[1]->Name, "");
  EXPECT_EQ(other->GetParent(), tree.GetRootKeys()[1]);
}

TEST(SettingsTree, WritesReplaceInPlaceOrMoveToTheEndWhenTheKindChanges) {
  TAppRegistryKey key(QStringLiteral("K"));
  key.WriteString(QStringLiteral("a"), QStringLiteral("1"));
  key.WriteString(QStringLiteral("b"), QStringLiteral("2"));
  key.WriteString(QStringLiteral("c"), QStringLiteral("3"));

  key.WriteString(QStringLiteral("A"), QStringLiteral("one"));  // same kind: stays first
  EXPECT_EQ(ValueNames(&key), (QStringList{"a", "b", "c"}));
  QString text;
  EXPECT_EQ(key.ReadString(QStringLiteral("a"), text), rrrRead);
  EXPECT_EQ(text, "one");

  key.WriteInteger(QStringLiteral("a"), 5);  // another kind: goes to the end
  EXPECT_EQ(ValueNames(&key), (QStringList{"b", "c", "a"}));
  text = QStringLiteral("untouched");
  // Reading a value of another kind returns rrrWrongType and leaves the output untouched.
  EXPECT_EQ(key.ReadString(QStringLiteral("a"), text), rrrWrongType);
  EXPECT_EQ(text, "untouched");
  std::int32_t number = 0;
  EXPECT_EQ(key.ReadInteger(QStringLiteral("a"), number), rrrRead);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(key.ReadInteger(QStringLiteral("zz"), number), rrrValueNotFound);
}

TEST(SettingsTree, BinaryValues) {
  TAppRegistryKey key(QStringLiteral("K"));
  key.WriteBoolean(QStringLiteral("blob"), true);
  key.WriteInteger(QStringLiteral("after"), 1);
  // The boolean is replaced by a binary value, so "blob" moves after "after".
  key.WriteBinary(QStringLiteral("blob"), "abc", 3);
  EXPECT_EQ(ValueNames(&key), (QStringList{"after", "blob"}));
  // FindValue ignores case too.
  auto* value = static_cast<TBinaryRegistryValue*>(key.FindValue(QStringLiteral("BLOB")));
  ASSERT_EQ(value->GetValueType(), rvtBinary);
  EXPECT_EQ(value->GetBytes(), QByteArray("abc"));

  key.WriteBinary(QStringLiteral("blob"), "\0\1", 2);  // replaced in place
  EXPECT_EQ(key.FindValue(QStringLiteral("blob")), value);
  EXPECT_EQ(value->GetBytes(), QByteArray("\0\1", 2));
  // After ClearData the value has size 0 and a null data pointer.
  value->ClearData();
  EXPECT_EQ(value->Size(), 0);
  EXPECT_EQ(value->Data(), nullptr);
  EXPECT_TRUE(key.DeleteValue(QStringLiteral("Blob")));
  // The first delete finds the value regardless of case; the second finds nothing and returns
  // false.
  EXPECT_FALSE(key.DeleteValue(QStringLiteral("blob")));
}

TEST(SettingsTree, VariantsOfScalarValues) {
  TAppRegistryKey key(QStringLiteral("K"));
  // 1 << 40 needs more than 32 bits, so it is stored as a 64-bit value.
  key.WriteInt64(QStringLiteral("big"), 1LL << 40);
  key.WriteFloat(QStringLiteral("f"), 0.25);
  // Int64 and float values both give their contents as a QVariant through
  // TBaseVariantRegistryValue.
  auto* big = dynamic_cast<TBaseVariantRegistryValue*>(key.FindValue(QStringLiteral("big")));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetAsVariant().toLongLong(), 1LL << 40);
  EXPECT_EQ(dynamic_cast<TBaseVariantRegistryValue*>(key.FindValue(QStringLiteral("f")))->GetAsVariant().toDouble(),
            0.25);
}

TEST(SettingsTree, PathLevelReadsAndWrites) {
  TApplicationRegistry tree;
  std::int32_t number = 7;
  // A missing key returns rrrKeyNotFound and leaves number at 7.
  EXPECT_EQ(tree.ReadInteger(QStringLiteral("Missing\\Key"), QStringLiteral("v"), number), rrrKeyNotFound);
  EXPECT_EQ(number, 7);
  // The write creates the path, and the read finds it with other letter case.
  tree.WriteInteger(QStringLiteral("Application\\Window"), QStringLiteral("Left"), 10);
  EXPECT_EQ(tree.ReadInteger(QStringLiteral("application\\window"), QStringLiteral("left"), number), rrrRead);
  EXPECT_EQ(number, 10);
  // The key exists but has no value named Top.
  EXPECT_EQ(tree.ReadInteger(QStringLiteral("Application\\Window"), QStringLiteral("Top"), number), rrrValueNotFound);

  QString skin = QStringLiteral("untouched");
  EXPECT_EQ(tree.ReadString(QStringLiteral("Application\\Appearance"), QStringLiteral("ActiveSkin"), skin),
            rrrKeyNotFound);
  EXPECT_EQ(skin, "untouched");
  tree.WriteString(QStringLiteral("Application\\Appearance"), QStringLiteral("ActiveSkin"), QStringLiteral("Blue"));
  EXPECT_EQ(tree.ReadString(QStringLiteral("Application\\Appearance"), QStringLiteral("ActiveSkin"), skin), rrrRead);
  EXPECT_EQ(skin, "Blue");
  bool flag = false;
  tree.WriteBoolean(QStringLiteral("Application"), QStringLiteral("Flag"), true);
  EXPECT_EQ(tree.ReadBoolean(QStringLiteral("Application"), QStringLiteral("Flag"), flag), rrrRead);
  EXPECT_TRUE(flag);
}

TEST(SettingsTree, TextsThatXmlCannotHoldAreRefusedAndChangeNothing) {
  const struct {
    std::u16string text;
    bool held;
  } cases[] = {
      {u"plain", true},
      {u"tab\tline\nreturn\r", true},
      {u"pair \U0001F600", true},
      {u"\uFFFD", true},
      {std::u16string(1, u'\0'), false},
      {u"one \u0001", false},
      {u"\u000B", false},
      {u"\u000C", false},
      {u"\u001F", false},
      {u"noncharacter \uFFFE", false},
      {u"noncharacter \uFFFF", false},
      {u"high \xD83D alone", false},
      {u"low \xDE00 alone", false},
      {u"high at the end \xD83D", false},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromStdU16String(c.text);
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(IsXmlText(text), c.held);
    // Held text must write with code 0 and refused text with the given nonzero code.
    const std::uint32_t expected = c.held ? 0u : 0x80070057u;
    TApplicationRegistry tree;
    TAppRegistryKey* key = tree.OpenKey(QStringLiteral("K"));
    key->WriteString(QStringLiteral("s"), QStringLiteral("before"));
    // The same text is tried as a value's content, as a value name and as a key path.
    EXPECT_EQ(key->WriteString(QStringLiteral("s"), text), expected);
    EXPECT_EQ(key->WriteInteger(text, 1), expected);
    EXPECT_EQ(key->WriteBinary(text, "x", 1), expected);
    EXPECT_EQ(tree.WriteString(QStringLiteral("K"), QStringLiteral("t"), text), expected);
    EXPECT_EQ(tree.WriteBoolean(text, QStringLiteral("b"), true), expected);
    QString read;
    EXPECT_EQ(key->ReadString(QStringLiteral("s"), read), rrrRead);
    EXPECT_EQ(read, c.held ? text : QStringLiteral("before"));
    EXPECT_EQ(key->GetValueCount(), c.held ? 3 : 1);  // "s", the binary one, "t"
    // When the text is held, the WriteBoolean call adds a second root key named after it.
    EXPECT_EQ(tree.GetRootKeys().size(), c.held ? 2 : 1);
  }
}

TEST(TreeNode, SetParentRefusesCyclesAndNoOps) {
  TBaseTreeNode root;
  auto* a = new TBaseTreeNode(&root);
  auto* b = new TBaseTreeNode(a);
  auto* c = new TBaseTreeNode(b);

  // Refused: the node itself, its current parent and its own descendant. The tree stays as it was.
  EXPECT_FALSE(a->SetParent(a));
  EXPECT_FALSE(a->SetParent(&root));  // its current parent
  EXPECT_FALSE(a->SetParent(c));      // its own descendant
  EXPECT_EQ(a->GetParent(), &root);
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_TRUE(c->HasAncestor(&root));
  EXPECT_FALSE(c->HasAncestor(c));

  // The move appends c after a under the root and empties b.
  EXPECT_TRUE(c->SetParent(&root));
  EXPECT_EQ(b->GetChildCount(), 0);
  EXPECT_EQ(root.GetChild(1), c);
  // Setting a null parent detaches c from the root.
  EXPECT_TRUE(c->SetParent(nullptr));
  EXPECT_EQ(c->GetParent(), nullptr);
  EXPECT_EQ(root.GetChildCount(), 1);
  delete c;
}

TEST(TreeNode, RemoveAndDetachClearTheParent) {
  TBaseTreeNode root;
  TBaseTreeNode x, y;
  root.AddChild(&x);
  root.AddChild(&y);
  EXPECT_TRUE(root.HasChildren());
  // RemoveChild clears the removed node's parent.
  root.RemoveChild(&x);
  EXPECT_EQ(x.GetParent(), nullptr);
  root.RemoveChild(&x);  // not a child any more: nothing happens
  // DetachChildren clears every child's parent.
  root.DetachChildren();
  EXPECT_EQ(y.GetParent(), nullptr);
  EXPECT_FALSE(root.HasChildren());
}

TEST(TreeNode, FreeingAKeyFreesItsSubtreeAndLeavesItsParent) {
  int live = 0;
  TAppRegistryKey top(QStringLiteral("Top"));
  auto* middle = new TCountedKey(QStringLiteral("Middle"), &top, live);
  new TCountedKey(QStringLiteral("Leaf1"), middle, live);
  new TCountedKey(QStringLiteral("Leaf2"), new TCountedKey(QStringLiteral("Inner"), middle, live), live);
  middle->WriteString(QStringLiteral("v"), QStringLiteral("x"));
  EXPECT_EQ(live, 4);
  // Deleting the middle key frees Middle, Leaf1, Inner and Leaf2 (4 to 0) and takes it off top's
  // child list.
  delete middle;
  EXPECT_EQ(live, 0);
  EXPECT_EQ(top.GetChildCount(), 0);
}
