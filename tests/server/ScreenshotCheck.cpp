// Checks a screenshot of the whole screen: the file must be a PNG image that
// loads, and the rectangle of the given size at the screen's centre (where a
// centred window lies) must not be one colour.
//   screenshot-check <file.png> <width> <height>
// Exit code 0 when it holds, 1 when not (the reason on standard error), 2 for
// wrong arguments.
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: screenshot-check <file.png> <width> <height>\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  bool widthOk = false, heightOk = false;
  const int width = QString::fromLatin1(argv[2]).toInt(&widthOk);
  const int height = QString::fromLatin1(argv[3]).toInt(&heightOk);
  if (!widthOk || !heightOk || width <= 0 || height <= 0) {
    std::fprintf(stderr, "screenshot-check: the size must be two positive numbers\n");
    return 2;
  }

  QImageReader reader(file);
  reader.setDecideFormatFromContent(true);
  if (reader.format() != "png") {
    std::fprintf(stderr, "%s: not a PNG image (%s)\n", argv[1], qPrintable(reader.errorString()));
    return 1;
  }
  const QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "%s: the PNG image does not load (%s)\n", argv[1], qPrintable(reader.errorString()));
    return 1;
  }
  if (image.width() < width || image.height() < height) {
    std::fprintf(stderr, "%s: %dx%d is smaller than the %dx%d rectangle\n", argv[1], image.width(), image.height(),
                 width, height);
    return 1;
  }

  const int left = (image.width() - width) / 2;
  const int top = (image.height() - height) / 2;
  const QRgb first = image.pixel(left, top);
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x)
      if (image.pixel(x, y) != first) {
        std::printf("%s: %dx%d, the centred %dx%d rectangle at %d,%d has more than one colour\n", argv[1],
                    image.width(), image.height(), width, height, left, top);
        return 0;
      }
  std::fprintf(stderr, "%s: the centred %dx%d rectangle at %d,%d is all #%06x\n", argv[1], width, height, left, top,
               static_cast<unsigned>(first & 0xFFFFFFu));
  return 1;
}
