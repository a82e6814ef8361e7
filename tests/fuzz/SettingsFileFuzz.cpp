// The settings file: the reader over any bytes. A file either loads or is
// refused as not well-formed (or as holding a node that does not belong);
// what loads is written again as a file that loads to the same tree.
#include <QFile>

#include <fstream>
#include <string>

#include "FuzzInput.h"
#include "TApplicationRegistry_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace {

const test::TempFolder& Folder() {
  static const test::TempFolder folder("fuzz-settings");
  return folder;
}

QString FileOf(const char* name) { return QString::fromStdString((Folder().path() / name).string()); }

QByteArray Contents(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString input = FileOf("input.xml");
  {
    std::ofstream out(input.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TApplicationRegistry tree;
  if (TXMLAppRegistryManager(&tree, input).Load() != 0) return 0;

  const QString first = FileOf("first.xml");
  const QString second = FileOf("second.xml");
  FUZZ_CHECK(TXMLAppRegistryManager(&tree, first).Save() == 0);
  TApplicationRegistry again;
  FUZZ_CHECK(TXMLAppRegistryManager(&again, first).Load() == 0);
  FUZZ_CHECK(TXMLAppRegistryManager(&again, second).Save() == 0);
  FUZZ_CHECK(Contents(first) == Contents(second));
  return 0;
}
