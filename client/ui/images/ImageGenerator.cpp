// Draws the client's pictures at build time, one PNG per line of images.list,
// from the icons of the Breeze icon theme:
//
//   image-gen <images.list> <pictures.map> <theme folder> <output folder>
//
// pictures.map names, for each subject, the theme icon whose meaning fits
// (and, where one icon says too little, an emblem in its lower right
// corner); the few pictures that are larger compositions (the splash, the
// wizard banner, the product's logo and label, the frames of the mail
// animation) are put together here from theme icons too. Every picture
// carries the PNG text "Source" with the icons it was drawn from. A picture
// without an entry, or an entry whose icon the theme lacks, stops the build.
//
// The product's word mark (the label) is the one picture drawn from text
// alone; its "Source" says "Word mark". The SVGs are rendered by
// rsvg-convert. Monochrome action icons are drawn in the colour of their
// area instead of the theme's text colour, so that they read on light and on
// dark skins alike.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

struct Picture {
  QString Name;
  int Width = 16;
  int Height = 16;
};

// The theme's text colour of its monochrome icons.
constexpr const char* kThemeTextColour = "#232629";

QString AreaColour(const QString& Name) {
  if (Name.startsWith(QLatin1String("SHUTDOWNAPP_"))) return QStringLiteral("#b0322a");
  if (Name.startsWith(QLatin1String("SCHEDULER_"))) return QStringLiteral("#1f7a45");
  return QStringLiteral("#1c5f9e");  // BASEAPP_ and the rest
}

[[noreturn]] void Fail(const QString& Text) {
  std::fprintf(stderr, "image-gen: %s\n", qPrintable(Text));
  std::exit(1);
}

class TTheme {
 public:
  explicit TTheme(QString Folder) : FFolder(std::move(Folder)) {}

  // The SVG of Icon ("name" or "context/name") whose design size is
  // nearest to Size (a larger one on a tie); empty when the theme lacks it.
  QString Find(const QString& Icon, int Size) const {
    const QString name = Icon.section(QLatin1Char('/'), -1);
    QStringList contexts;
    if (Icon.contains(QLatin1Char('/')))
      contexts << Icon.section(QLatin1Char('/'), 0, 0);
    else
      contexts << QStringLiteral("preferences") << QStringLiteral("apps") << QStringLiteral("places")
               << QStringLiteral("devices") << QStringLiteral("status") << QStringLiteral("actions")
               << QStringLiteral("categories") << QStringLiteral("emblems") << QStringLiteral("mimetypes");
    for (const QString& context : contexts) {
      const QDir dir(FFolder + QLatin1Char('/') + context);
      QString best;
      double bestDistance = 1e9;
      int bestSize = 0;
      for (const QString& sizeDir : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int size = sizeDir.toInt(&ok);
        if (!ok) continue;  // 16@2x, symbolic
        const QString file = dir.filePath(sizeDir + QLatin1Char('/') + name + QStringLiteral(".svg"));
        if (!QFile::exists(file)) continue;
        const double distance = std::abs(std::log(double(size) / Size));
        if (distance < bestDistance - 1e-9 || (std::abs(distance - bestDistance) < 1e-9 && size > bestSize)) {
          best = file;
          bestDistance = distance;
          bestSize = size;
        }
      }
      if (!best.isEmpty()) return best;
    }
    return {};
  }

  // Icon rendered at Size x Size; monochrome parts in Colour.
  QImage Render(const QString& Icon, int Size, const QString& Colour) const {
    const QString file = Find(Icon, Size);
    if (file.isEmpty()) Fail(QStringLiteral("the icon theme has no icon \"%1\"").arg(Icon));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read %1").arg(file));
    QByteArray svg = in.readAll();
    svg.replace(kThemeTextColour, Colour.toLatin1());
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"),
               {QStringLiteral("-w"), QString::number(Size), QStringLiteral("-h"), QString::number(Size),
                QStringLiteral("-f"), QStringLiteral("png")});
    if (!rsvg.waitForStarted()) Fail(QStringLiteral("rsvg-convert cannot be started (scripts/install-deps)"));
    rsvg.write(svg);
    rsvg.closeWriteChannel();
    if (!rsvg.waitForFinished() || rsvg.exitCode() != 0)
      Fail(QStringLiteral("rsvg-convert failed on %1: %2").arg(file, QString::fromLocal8Bit(rsvg.readAllStandardError())));
    QImage image;
    if (!image.loadFromData(rsvg.readAllStandardOutput(), "PNG")) Fail(QStringLiteral("no picture from %1").arg(file));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }

 private:
  QString FFolder;
};

// One entry of pictures.map: "[kind] icon [+ emblem] [faded]".
struct Recipe {
  QString Kind;  // empty for a plain icon; banner, splash, label, logo, frames
  QString Icon;
  QString Emblem;
  bool Faded = false;
  QString Source() const { return Emblem.isEmpty() ? Icon : Icon + QStringLiteral(" + ") + Emblem; }
};

std::optional<Recipe> ParseRecipe(const QStringList& Words) {
  Recipe r;
  int i = 0;
  static const QStringList kinds{"banner", "splash", "label", "logo", "frames"};
  if (i < Words.size() && kinds.contains(Words[i])) r.Kind = Words[i++];
  if (i >= Words.size()) return std::nullopt;
  r.Icon = Words[i++];
  for (; i < Words.size(); ++i) {
    if (Words[i] == QLatin1String("+") && i + 1 < Words.size())
      r.Emblem = Words[++i];
    else if (Words[i] == QLatin1String("faded"))
      r.Faded = true;
    else
      return std::nullopt;
  }
  return r;
}

// Grey and pale: 45 % of the grey value and of the opacity (the pixels are
// premultiplied, so both scale alike).
void Fade(QImage& Image) {
  for (int y = 0; y < Image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(Image.scanLine(y));
    for (int x = 0; x < Image.width(); ++x) {
      const int grey = qGray(line[x]) * 45 / 100;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 45 / 100);
    }
  }
}

QImage Icon(const TTheme& Theme, const Recipe& R, int Side, const QString& Colour) {
  QImage image = Theme.Render(R.Icon, Side, Colour);
  if (!R.Emblem.isEmpty()) {
    const int side = std::max(8, Side * 9 / 16);
    const QImage emblem = Theme.Render(R.Emblem, side, Colour);
    QPainter painter(&image);
    painter.drawImage(Side - side, Side - side, emblem);
  }
  if (R.Faded) Fade(image);
  return image;
}

QImage Transparent(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

Recipe PowerSymbol() {
  Recipe r;
  r.Icon = QStringLiteral("system-shutdown");
  return r;
}

// The product's logo: the power symbol in white on a disc going from night
// blue to the dusk's orange.
QImage Logo(const TTheme& Theme, const Recipe& R, int Side) {
  QImage image = Transparent(Side, Side);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient dusk(0, 0, 0, Side);
  dusk.setColorAt(0, QColor(0x23, 0x2f, 0x6b));
  dusk.setColorAt(0.62, QColor(0x8e, 0x3b, 0x78));
  dusk.setColorAt(1, QColor(0xf0, 0x8a, 0x3c));
  painter.setPen(Side >= 24 ? QPen(QColor(255, 255, 255, 160), Side / 24.0) : Qt::NoPen);
  painter.setBrush(dusk);
  const qreal m = Side / 32.0;
  painter.drawEllipse(QRectF(m, m, Side - 2 * m, Side - 2 * m));
  const int glyph = Side * 5 / 8;
  const QImage power = Theme.Render(R.Icon, glyph, QStringLiteral("#ffffff"));
  painter.drawImage((Side - glyph) / 2, (Side - glyph) / 2, power);
  return image;
}

// The product's name in bold, Pixels high, in Colour.
void DrawName(QPainter& Painter, const QRectF& Area, int Pixels, const QColor& Colour) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(Pixels);
  Painter.setFont(font);
  Painter.setPen(Colour);
  Painter.drawText(Area, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Dusklane"));
}

// The scene of the splash: the emblem large (the world of the network), the
// icon (a machine) in front of its lower right.
void DrawScene(QPainter& Painter, const TTheme& Theme, const Recipe& R, const QRect& Area) {
  const int world = std::min(Area.width(), Area.height()) * 4 / 5;
  Painter.drawImage(Area.left(), Area.top(), Theme.Render(R.Emblem, world, QStringLiteral("#ffffff")));
  const int machine = world * 3 / 5;
  Painter.drawImage(Area.left() + world - machine * 3 / 4, Area.top() + world - machine * 2 / 3,
                    Theme.Render(R.Icon, machine, QStringLiteral("#ffffff")));
}

// The wizard banner: the dusk sky with the logo at its top; a wizard puts
// its own picture near the bottom.
QImage Banner(const TTheme& Theme, const Recipe& R, int Width, int Height) {
  QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, Height);
  sky.setColorAt(0, QColor(0x1d, 0x3c, 0x78));
  sky.setColorAt(0.55, QColor(0x5a, 0x4a, 0x8c));
  sky.setColorAt(1, QColor(0xe8, 0x8f, 0x5a));
  painter.fillRect(image.rect(), sky);
  const int logo = Width / 3;
  painter.drawImage((Width - logo) / 2, Height / 10, Logo(Theme, R, logo));
  return image;
}

// The splash: the dusk sky, the logo and the product's name above a light
// band across the lower part, where the program writes its progress.
QImage Splash(const TTheme& Theme, const Recipe& R, int Width, int Height) {
  QImage image = Transparent(Width, Height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(image.rect()).adjusted(8, 8, -8, -8);
  QLinearGradient sky(frame.topLeft(), frame.bottomLeft());
  sky.setColorAt(0, QColor(0x1d, 0x3c, 0x78));
  sky.setColorAt(0.6, QColor(0x6a, 0x45, 0x88));
  sky.setColorAt(1, QColor(0xe8, 0x8f, 0x5a));
  painter.setPen(QPen(QColor(0x14, 0x22, 0x48), 1.5));
  painter.setBrush(sky);
  painter.drawRoundedRect(frame, 14, 14);
  const int scene = Height / 2;
  DrawScene(painter, Theme, R, QRect(int(frame.right()) - scene - 40, int(frame.top()) + 18, scene, scene));
  const int logo = 72;
  painter.drawImage(int(frame.left()) + 22, int(frame.top()) + 26,
                    Logo(Theme, PowerSymbol(), logo));
  DrawName(painter, QRectF(frame.left() + 22, frame.top() + 110, frame.width() - 44, 56), 40, Qt::white);
  const QRectF band(frame.left() + 6, Height * 0.66, frame.width() - 12, Height * 0.16);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 215));
  painter.drawRoundedRect(band, band.height() / 4, band.height() / 4);
  return image;
}

// The product's word mark (the About box shows the logo beside it).
QImage Label(int Width, int Height) {
  QImage image = Transparent(Width, Height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawName(painter, QRectF(4, 0, Width - 4, Height), Height * 9 / 20, QColor(0x23, 0x2f, 0x6b));
  return image;
}

// Frame Number (1 to Count) of the mail animation: the letter flies from
// the left edge to the right one.
QImage Frame(const TTheme& Theme, const Recipe& R, int Side, int Number, int Count, const QString& Colour) {
  QImage image = Transparent(Side, Side);
  QPainter painter(&image);
  const int icon = Side * 3 / 4;
  const int x = (Side - icon) * (Number - 1) / std::max(1, Count - 1);
  painter.drawImage(x, (Side - icon) / 2, Theme.Render(R.Icon, icon, Colour));
  return image;
}

bool ParsePicture(const QString& Line, Picture& P) {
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
    }
  }
  return true;
}

QStringList ReadLines(const char* Path) {
  QFile file(QString::fromLocal8Bit(Path));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) Fail(QStringLiteral("cannot read %1").arg(Path));
  QStringList lines;
  QTextStream in(&file);
  while (!in.atEnd()) lines << in.readLine().trimmed();
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: image-gen <images.list> <pictures.map> <theme folder> <folder>\n");
    return 2;
  }
  QHash<QString, Recipe> recipes;
  for (const QString& line : ReadLines(argv[2])) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first().startsWith(QLatin1Char('#'))) continue;
    const QString subject = words.takeFirst();
    const std::optional<Recipe> recipe = ParseRecipe(words);
    if (!recipe) Fail(QStringLiteral("pictures.map: cannot read the entry of %1").arg(subject));
    recipes.insert(subject, *recipe);
  }
  const TTheme theme(QString::fromLocal8Bit(argv[3]));
  const QDir folder(QString::fromLocal8Bit(argv[4]));
  QDir().mkpath(folder.path());
  for (const QString& line : ReadLines(argv[1])) {
    Picture picture;
    if (!ParsePicture(line, picture)) continue;
    // The entry of the whole name, else of its subject (the name without
    // its size, or without its frame number).
    QString subject = picture.Name;
    int frame = 0;
    auto it = recipes.constFind(subject);
    if (it == recipes.constEnd()) {
      const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("^(.*)_(\\d+)$")).match(subject);
      if (number.hasMatch()) {
        subject = number.captured(1);
        frame = number.captured(2).toInt();
        it = recipes.constFind(subject);
      }
    }
    if (it == recipes.constEnd()) Fail(QStringLiteral("pictures.map has no entry for %1").arg(picture.Name));
    const Recipe& recipe = *it;
    const QString colour = AreaColour(picture.Name);
    const int side = std::min(picture.Width, picture.Height);
    QImage image;
    if (recipe.Kind == QLatin1String("banner"))
      image = Banner(theme, recipe, picture.Width, picture.Height);
    else if (recipe.Kind == QLatin1String("splash"))
      image = Splash(theme, recipe, picture.Width, picture.Height);
    else if (recipe.Kind == QLatin1String("label"))
      image = Label(picture.Width, picture.Height);
    else if (recipe.Kind == QLatin1String("logo"))
      image = Logo(theme, recipe, side);
    else if (recipe.Kind == QLatin1String("frames"))
      image = Frame(theme, recipe, side, frame, 11, colour);
    else
      image = Icon(theme, recipe, side, colour);
    image.setText(QStringLiteral("Source"), recipe.Kind == QLatin1String("label")
                                                ? QStringLiteral("Word mark")
                                                : QStringLiteral("Breeze ") + recipe.Source());
    const QString file = folder.filePath(picture.Name + QStringLiteral(".png"));
    if (!image.save(file, "PNG")) Fail(QStringLiteral("cannot write %1").arg(file));
  }
  return 0;
}
