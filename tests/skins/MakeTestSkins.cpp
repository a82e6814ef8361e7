// make-test-skins OUT: the skin data of the test skin library, written into
// the folder OUT, including what a library must not list: a second skin of
// a name seen before, a header cut short, and a skin whose lines are bad.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "widgets/SkinData.h"

namespace {

bool Write(const QString& folder, const char* file, const QByteArray& bytes) {
  QFile out(folder + QLatin1Char('/') + QLatin1String(file));
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

QByteArray Skin(const char* name, const char* lines) { return SkinHeader(QLatin1String(name)) + QByteArray(lines); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--out") != 0) {
    std::fprintf(stderr, "usage: make-test-skins --out FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(folder);
  QByteArray cut = SkinHeader(QStringLiteral("Short"));
  const std::int32_t tooLong = 50;  // more name than the resource holds
  std::memcpy(cut.data() + cut.size() - 5 - 4, &tooLong, 4);
  const bool ok = Write(folder, "alpha.bin", Skin("Alpha", "color.ContentColor=#010203\n")) &&
                  Write(folder, "alpha2.bin", Skin("Alpha", "color.ContentColor=#040506\n")) &&
                  Write(folder, "beta.bin", Skin("beta", "color.ContentColor=#070809\n")) &&
                  Write(folder, "zed.bin", Skin("Zed", "color.ContentColor=#0A0B0C\n")) &&
                  Write(folder, "broken.bin", Skin("Broken", "color.ContentColor=oops\n")) &&
                  Write(folder, "short.bin", cut);
  return ok ? 0 : 1;
}
