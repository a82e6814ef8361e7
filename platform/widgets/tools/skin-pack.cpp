// skin-pack: makes the skin data and pictures the skin libraries carry, at
// build time.
//
//   skin-pack skin NAME THEME OUT    THEME (the text lines of a skin) behind
//                                    the header of skin NAME; the whole is
//                                    checked as the engine reads it
//   skin-pack icon SIZE OUT          a SIZE x SIZE PNG of the skins' icon
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>

#include <cstdio>

#include "widgets/SkinData.h"

namespace {

int Fail(const QString& text) {
  std::fprintf(stderr, "skin-pack: %s\n", qPrintable(text));
  return 1;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

int PackSkin(const QString& name, const QString& theme, const QString& outPath) {
  QFile in(theme);
  if (!in.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("cannot read %1").arg(theme));
  const QByteArray data = SkinHeader(name) + in.readAll();
  TSkinData skin;
  QString error;
  if (!ReadSkinData(data, skin, &error)) return Fail(QStringLiteral("%1: %2").arg(theme, error));
  if (skin.Name != name) return Fail(QStringLiteral("%1: the name does not survive the header").arg(name));
  if (!WriteFile(outPath, data)) return Fail(QStringLiteral("cannot write %1").arg(outPath));
  return 0;
}

// Three overlapping swatches on a rounded tile.
int DrawIcon(int size, const QString& outPath) {
  if (size < 8 || size > 256) return Fail(QStringLiteral("bad icon size"));
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x44, 0x4c, 0x5a), size / 16.0 + 0.5));
    painter.setBrush(QColor(0xf4, 0xf6, 0xf9));
    const qreal edge = size / 16.0;
    painter.drawRoundedRect(QRectF(edge, edge, size - 2 * edge, size - 2 * edge), size / 6.0, size / 6.0);
    const QColor swatches[] = {QColor(0x2f, 0x6d, 0xb5), QColor(0xd9, 0x8c, 0x2b), QColor(0x3f, 0x9a, 0x5a)};
    const qreal d = size * 0.38;
    const QPointF centres[] = {{size * 0.38, size * 0.38}, {size * 0.62, size * 0.42}, {size * 0.48, size * 0.64}};
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      painter.setBrush(swatches[i]);
      painter.drawEllipse(centres[i], d / 2, d / 2);
    }
  }
  QSaveFile out(outPath);
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
    return Fail(QStringLiteral("cannot write %1").arg(outPath));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (command == QLatin1String("skin") && argc == 5)
    return PackSkin(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
  if (command == QLatin1String("icon") && argc == 4)
    return DrawIcon(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
  std::fprintf(stderr, "usage: skin-pack skin NAME THEME OUT | icon SIZE OUT\n");
  return 2;
}
