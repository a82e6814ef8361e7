// The type library the test server's program file carries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "ComTest.h"
#include "TestFolders.h"
#include "com/ComTypeLib.h"

namespace {

const QString kServer = QStringLiteral(COM_TEST_SERVER);

TEST(ComTypeLib, TheServerCarriesItsDescription) {
  QProcess readelf;
  readelf.start(QStringLiteral("/usr/bin/readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), kServer});
  ASSERT_TRUE(readelf.waitForFinished(20000));
  const QString sections = QString::fromUtf8(readelf.readAllStandardOutput());
  // The regex skips the section address and captures its file offset and size, in hex, from
  // readelf's wide section list.
  const auto match = QRegularExpression(QStringLiteral("\\.dusklane\\.typelib\\s+PROGBITS\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+([0-9a-f]+)"))
                         .match(sections);
  ASSERT_TRUE(match.hasMatch()) << sections.toStdString();
  QFile file(kServer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // At the section's file offset, the first sixteen bytes must be the marker text and the next
  // four the bytes checked.
  ASSERT_TRUE(file.seek(match.captured(1).toLongLong(nullptr, 16)));
  const QByteArray head = file.read(20);
  EXPECT_EQ(head.left(16), QByteArray("DUSKLANE.TYPELIB"));
  EXPECT_EQ(head.mid(16, 4), QByteArray("\x01\x00\x00\x00", 4));

  ComPtr<ITypeLib> lib;
  // The library is read from the program file itself, without registering it.
  ASSERT_EQ(LoadTypeLibEx(kServer, REGKIND_NONE, &lib), S_OK);
  TLIBATTR attr;
  lib->GetLibAttr(&attr);
  EXPECT_EQ(attr.guid, LIBID_ComTestLib);
  EXPECT_EQ(attr.wMajorVerNum, 1);
  EXPECT_EQ(attr.wMinorVerNum, 0);
  EXPECT_EQ(lib->GetTypeInfoCount(), 2u);

  ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(ITestServer::Iid, &info), S_OK);
  QString name;
  info->GetName(&name);
  EXPECT_EQ(name, "ITestServer");
  UINT count = 0;
  info->GetFuncCount(&count);
  QStringList members;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC desc;
    info->GetFuncDesc(i, &desc);
    // Each member is written as Name=memid/invkind; Label appears twice with one id, once per
    // invoke kind.
    members << QStringLiteral("%1=%2/%3").arg(desc.Name).arg(desc.memid).arg(desc.invkind);
  }
  EXPECT_EQ(members.join(' ').toStdString(),
            "EchoInt=1/1 EchoStr=2/1 EchoVar=3/1 CallSink=4/1 Fail=5/1 Sleep=6/1 CallerUid=7/2 Label=8/2 Label=8/4 "
            "Twice=9/1 Consume=10/1 WaitForLabel=11/1");
  DISPID id = 0;
  // Lookup ignores case: "label" finds id 8.
  EXPECT_EQ(info->GetIDsOfNames({QStringLiteral("label")}, &id), S_OK);
  EXPECT_EQ(id, 8);
  EXPECT_EQ(info->GetIDsOfNames({QStringLiteral("Nothing")}, &id), DISP_E_UNKNOWNNAME);
  // GUID_NULL names no type.
  EXPECT_EQ(lib->GetTypeInfoOfGuid(GUID_NULL, &info), TYPE_E_ELEMENTNOTFOUND);
}

// A missing file, a copy with one XML byte changed, a bare ELF header start, and this test binary,
// which is not the server, must each fail with TYPE_E_CANTLOADLIBRARY and leave no library.
TEST(ComTypeLib, BrokenFilesDoNotLoad) {
  test::TempFolder folder;
  QFile::copy(kServer, QString::fromStdString((folder / "flipped").string()));
  {
    QFile flipped(QString::fromStdString((folder / "flipped").string()));
    ASSERT_TRUE(flipped.open(QIODevice::ReadWrite));
    const QByteArray all = flipped.readAll();
    const qsizetype at = all.indexOf("DUSKLANE.TYPELIB");
    ASSERT_GE(at, 0);
    const qsizetype xml = at + 28 + 10;  // a byte inside the XML
    flipped.seek(xml);
    // XOR with 0x20 flips one bit, so the length is unchanged and only a check of the content can
    // catch it.
    flipped.write(QByteArray(1, static_cast<char>(all[xml] ^ 0x20)));
  }
  test::WriteFile(folder / "short", "\x7F" "ELF\x02\x01");
  const std::string files[] = {(folder / "missing").string(), (folder / "flipped").string(),
                               (folder / "short").string(), QCoreApplication::applicationFilePath().toStdString()};
  for (const auto& file : files) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLibEx(QString::fromStdString(file), REGKIND_NONE, &lib), TYPE_E_CANTLOADLIBRARY) << file;
    EXPECT_FALSE(lib);
  }
}

}  // namespace
