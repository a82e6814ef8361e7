// Draws the client's pictures at build time from images.list, one PNG per
// line into the output folder: image-gen <images.list> <folder>.
//
// A picture is a rounded tile in the colour of its prefix with a glyph for
// its subject: the subject's initials over a mark whose shape and corner
// follow from the subject's name, so that two subjects never look alike by
// accident. Pictures named "... alpha" get a transparent border.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

struct Picture {
  QString Name;
  int Width = 16;
  int Height = 16;
  bool Alpha = false;
};

QColor PrefixColour(const QString& Name) {
  if (Name.startsWith(QLatin1String("SHUTDOWNAPP_"))) return QColor(0xC0, 0x39, 0x2B);
  if (Name.startsWith(QLatin1String("SCHEDULER_"))) return QColor(0x27, 0x8E, 0x4A);
  if (Name.startsWith(QLatin1String("PRODUCT_"))) return QColor(0x6C, 0x3B, 0xAA);
  return QColor(0x2A, 0x6F, 0xBF);  // BASEAPP_ and anything else
}

// The subject: the name without prefix and size ("Info" of BASEAPP_Info_16).
QString Subject(const QString& Name) {
  QString subject = Name.section(QLatin1Char('_'), 1);
  subject.remove(QRegularExpression(QStringLiteral("_\\d+$")));
  return subject;
}

// Up to two initials: the capitals of the subject ("AC" of ADContainer,
// "SS" of ServiceStart), else its first letter.
QString Initials(const QString& Subject) {
  QString capitals;
  for (const QChar c : Subject)
    if (c.isUpper() && capitals.size() < 2) capitals += c;
  if (capitals.isEmpty() && !Subject.isEmpty()) capitals = Subject.left(1).toUpper();
  return capitals;
}

std::uint32_t Hash(const QString& Text) {
  std::uint32_t h = 2166136261u;
  for (const QChar c : Text) h = (h ^ c.unicode()) * 16777619u;
  return h;
}

void Draw(const Picture& P, QImage& Image) {
  Image.fill(Qt::transparent);
  QPainter painter(&Image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString subject = Subject(P.Name);
  const std::uint32_t h = Hash(subject);
  const int side = std::min(P.Width, P.Height);
  // A landscape picture (the splash) keeps a light band across its lower
  // part for the text a program draws there from near its left edge; its
  // mark stays top right.
  const bool landscape = P.Width > P.Height;
  const qreal inset = landscape ? 8 : P.Alpha ? side * 0.08 : side * 0.04;
  const QRectF tile = QRectF(0, 0, P.Width, P.Height).adjusted(inset, inset, -inset, -inset);
  QColor colour = PrefixColour(P.Name);
  QLinearGradient fill(tile.topLeft(), tile.bottomRight());
  fill.setColorAt(0, colour.lighter(135));
  fill.setColorAt(1, colour.darker(120));
  painter.setPen(QPen(colour.darker(160), std::max<qreal>(1, side / 24.0)));
  painter.setBrush(fill);
  painter.drawRoundedRect(tile, side * 0.18, side * 0.18);

  QRectF initialsArea = tile;
  if (landscape) {
    const QRectF band(tile.left() + 6, P.Height * 0.66, tile.width() - 12, P.Height * 0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRoundedRect(band, band.height() / 4, band.height() / 4);
    initialsArea.setBottom(band.top());
  }

  // The subject's mark: one of four shapes in one of four corners.
  const qreal mark = side * 0.32;
  const int corner = landscape ? 1 : static_cast<int>(h & 3);
  const QPointF at(corner & 1 ? tile.right() - mark - inset : tile.left() + inset,
                   corner & 2 ? tile.bottom() - mark - inset : tile.top() + inset);
  const QRectF markRect(at, QSizeF(mark, mark));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromHsv(static_cast<int>((h >> 8) % 360), 140, 255, 220));
  switch ((h >> 2) & 3) {
    case 0: painter.drawEllipse(markRect); break;
    case 1: painter.drawRect(markRect); break;
    case 2: {
      QPainterPath triangle;
      triangle.moveTo(markRect.center().x(), markRect.top());
      triangle.lineTo(markRect.bottomRight());
      triangle.lineTo(markRect.bottomLeft());
      triangle.closeSubpath();
      painter.drawPath(triangle);
      break;
    }
    default: painter.drawRoundedRect(markRect, mark / 3, mark / 3); break;
  }

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(std::max(6, static_cast<int>((landscape ? initialsArea.height() : side) * 0.5)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(initialsArea, Qt::AlignCenter, Initials(subject));
}

bool Parse(const QString& Line, Picture& P) {
  const QStringList words = Line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty() || words.first().startsWith(QLatin1Char('#'))) return false;
  P.Name = words.first();
  const QRegularExpressionMatch side = QRegularExpression(QStringLiteral("_(\\d+)$")).match(P.Name);
  P.Width = P.Height = side.hasMatch() ? side.captured(1).toInt() : 16;
  for (const QString& word : words.mid(1)) {
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(word);
    if (size.hasMatch()) {
      P.Width = size.captured(1).toInt();
      P.Height = size.captured(2).toInt();
    } else if (word == QLatin1String("alpha")) {
      P.Alpha = true;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: image-gen <images.list> <folder>\n");
    return 2;
  }
  QFile list(QString::fromLocal8Bit(argv[1]));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "image-gen: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir folder(QString::fromLocal8Bit(argv[2]));
  QDir().mkpath(folder.path());
  QTextStream in(&list);
  while (!in.atEnd()) {
    Picture picture;
    if (!Parse(in.readLine().trimmed(), picture)) continue;
    QImage image(picture.Width, picture.Height, QImage::Format_ARGB32_Premultiplied);
    Draw(picture, image);
    const QString file = folder.filePath(picture.Name + QStringLiteral(".png"));
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "image-gen: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
