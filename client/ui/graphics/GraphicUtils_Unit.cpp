/*
 * Loads the client's pictures from the program's RCDATA resources and hands them to labels,
 * pixmaps, icons and image lists, with wrappers that turn a caught exception into false or -1. The
 * elevation shield comes from the Windows stock shield icon. It is loaded once, into a
 * function-local static on first use, and only when IsElevationRequired is true, so every shield
 * helper leaves its input unchanged in an elevated process. The text helpers measure with
 * QFontMetrics, and GetWrappedTextWidth widens a trial width through CalcTextRect until the
 * wrapped text fits a height.
 */
#include "GraphicUtils_Unit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>

#include "ExternalFuncDefenitions_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "win/Handles.h"
#include "win/Resources.h"
#include "win/Sessions.h"

namespace {

// Label property set by LoadImageFromResource and reset by ClearImage, so a label carries the
// resource name of the picture it shows, or an empty string.
const char* const kPictureName = "pictureName";

// SHGetStockIconInfo of "Shell32.dll", bound for each call; the binding's
// Windows error as an HRESULT when the library or function is missing.
HRESULT StockIconInfo(int Id, UINT Flags, SHSTOCKICONINFO& Info) {
  // The lambda turns the Windows error code from the binding into an HRESULT with
  // HRESULT_FROM_WIN32, so the caller can test every outcome with SUCCEEDED.
  return CallDllFunction<HRESULT(int, UINT, SHSTOCKICONINFO*)>(
      u"Shell32.dll", "SHGetStockIconInfo", [](DWORD Err) { return HRESULT_FROM_WIN32(Err); }, Id, Flags, &Info);
}

// The two shield icons with the icon sizes read when they were loaded;
// destroyed when the program ends.
struct TShieldIcons {
  HICON Small = nullptr;
  HICON Large = nullptr;
  int SmallIconSize = 16;
  int LargeIconSize = 32;

  // Runs once, from ShieldIcons. When elevation is not required, both handles stay null, Present()
  // is false, and the sizes keep their defaults of 16 and 32, as they also do without an
  // application style.
  TShieldIcons() {
    if (!IsElevationRequired()) return;
    if (QApplication::style()) {
      SmallIconSize = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
      LargeIconSize = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    }
    Small = Load(SHGSI_ICON | SHGSI_SMALLICON);
    Large = Load(SHGSI_ICON);
  }
  // The handles are owned here and destroyed with the static at program end; copying is deleted so
  // no second object can destroy them again.
  ~TShieldIcons() {
    if (Small) DestroyIcon(Small);
    if (Large) DestroyIcon(Large);
  }
  TShieldIcons(const TShieldIcons&) = delete;
  TShieldIcons& operator=(const TShieldIcons&) = delete;

  static HICON Load(UINT Flags) {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    // cbSize must be filled in before the call; a failed lookup gives a null handle, which makes
    // Present() false.
    return SUCCEEDED(StockIconInfo(SIID_SHIELD, Flags, info)) ? info.hIcon : nullptr;
  }
  bool Present() const { return Small && Large; }
};

const TShieldIcons& ShieldIcons() {
  // The icons and the style's sizes are read on the first call, not at program start.
  static const TShieldIcons icons;
  return icons;
}

QImage IconImage(HICON Icon) {
  DWORD size = 0;
  // No PNG data gives a null image.
  const unsigned char* png = GetIconPng(Icon, &size);
  return png ? QImage::fromData(png, static_cast<int>(size), "PNG") : QImage();
}

}  // namespace

QImage LoadPNGFromResource(const QString& Name) {
  const std::u16string name = Name.toStdU16String();
  // A null module handle searches the running program's own resources.
  HRSRC resource = FindResourceW(nullptr, name.c_str(), RT_RCDATA);
  if (!resource) throw EResourceImageError(QStringLiteral("Resource %1 not found.").arg(Name));
  const auto* data = static_cast<const uchar*>(LockResource(LoadResource(nullptr, resource)));
  const DWORD size = SizeofResource(nullptr, resource);
  // Only data starting with the eight-byte PNG file signature is decoded, so a resource in another
  // image format still raises the "not a PNG" error.
  static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
  QImage image;
  if (size >= 8 && QByteArray::fromRawData(reinterpret_cast<const char*>(data), 8) == signature)
    image.loadFromData(data, static_cast<int>(size), "PNG");
  // Also raises when the resource is shorter than the signature or when decoding fails despite a
  // matching signature.
  if (image.isNull()) throw EResourceImageError(QStringLiteral("Resource %1 is not a PNG image.").arg(Name));
  return image;
}

bool LoadImageFromResource(QLabel* Image, const QString& Name) {
  if (!Image) return false;
  try {
    const QImage picture = LoadPNGFromResource(Name);
    Image->setPixmap(QPixmap::fromImage(picture));
    Image->setProperty(kPictureName, Name);
    return true;
  } catch (const std::exception&) {
    // Clearing on failure keeps the label from showing an older picture under its old name.
    ClearImage(Image);
    return false;
  }
}

bool LoadBitmapFromResource(QPixmap& Bitmap, const QString& Name) {
  try {
    Bitmap = QPixmap::fromImage(LoadPNGFromResource(Name));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LoadIconFromResource(QIcon& Icon, const QString& Name, int Size) {
  try {
    // The picture goes into a one-entry list of Size x Size and comes back out as index 0.
    TImageList list(Size, Size);
    list.Add(LoadPNGFromResource(Name));
    Icon = list.GetIcon(0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ClearImage(QLabel* Image) {
  if (!Image) return;
  Image->clear();
  Image->setProperty(kPictureName, QString());
}

int AddResourceToImageList(TImageList* List, const QString& Name) {
  try {
    return AddPNGToImageList(List, LoadPNGFromResource(Name));
  } catch (const std::exception&) {
    return -1;
  }
}

int AddPNGToImageList(TImageList* List, const QImage& PNG) {
  // A null list or null image gives -1 without touching the list.
  if (!List || PNG.isNull()) return -1;
  return List->Add(PNG);
}

void ImageListToImage(QLabel* Image, const TImageList* List, int Index) {
  if (!Image) return;
  // Cleared before the null-list check, so a null list leaves the label empty rather than with its
  // old picture.
  ClearImage(Image);
  if (!List) return;
  // The canvas has the list's size and starts transparent; the list picture is drawn at its
  // top-left corner.
  QImage picture(List->Width(), List->Height(), QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.drawImage(0, 0, List->GetImage(Index));
  painter.end();
  Image->setPixmap(QPixmap::fromImage(picture));
}

bool IsElevationRequired() {
  if (GetWindowsVersion() < wvWinVista) return false;
  HANDLE token = nullptr;
  // A token that cannot be opened counts as needing elevation.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  TOKEN_ELEVATION elevation{0};
  DWORD length = 0;
  const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length);
  // The handle is closed before the result is checked, whether or not the read succeeded.
  CloseHandle(token);
  return !read || elevation.TokenIsElevated == 0;
}

HICON GetShieldIcon(int Size) {
  const TShieldIcons& icons = ShieldIcons();
  // With a small size of 16, a side of 16 gets the small shield and a side of 17 or more the large
  // one.
  return Size > icons.SmallIconSize ? icons.Large : icons.Small;
}

void SetShieldImage(QLabel* Image) {
  if (!Image || !ShieldIcons().Present()) return;
  const QSize size = Image->size();
  // The shield is a square of the label's smaller side at its top-left: a 40 x 24 label gets a
  // 24-pixel shield, and its remaining 16 columns stay transparent.
  const int side = std::min(size.width(), size.height());
  QImage picture(size, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  // Smooth scaling, because the icon's picture is stretched or shrunk to the side.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, side, side), IconImage(GetShieldIcon(side)));
  painter.end();
  Image->setPixmap(QPixmap::fromImage(picture));
}

// PNG is taken by value, so the caller's image is left as it was.
QImage AddShieldOverlay(QImage PNG) {
  if (PNG.isNull() || !ShieldIcons().Present()) return PNG;
  const int side = std::min(PNG.width(), PNG.height()) / 2;
  // Converted so the painter has a 32-bit format to draw into, whatever format the PNG was decoded
  // in.
  PNG = PNG.convertToFormat(QImage::Format_ARGB32);
  QPainter painter(&PNG);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // For a 32 x 32 picture the side is 16, and the shield fills the square from (16, 16) to the
  // lower right corner.
  painter.drawImage(QRect(PNG.width() - side, PNG.height() - side, side, side), IconImage(GetShieldIcon(side)));
  painter.end();
  return PNG;
}

int AddShieldResourceToImageList(TImageList* List, const QString& Name) {
  try {
    return AddPNGToImageList(List, AddShieldOverlay(LoadPNGFromResource(Name)));
  } catch (const std::exception&) {
    return -1;
  }
}

int GetTextWidth(const QFont& Font, const QString& Text) {
  // The 1 x 1 rectangle without a wrap flag lets each line take its full width, so only explicit
  // line breaks split the text.
  return QFontMetrics(Font).boundingRect(QRect(0, 0, 1, 1), Qt::AlignLeft | Qt::AlignTop, Text).width();
}

QRect CalcTextRect(const QFont& Font, int Width, const QString& Text) {
  const QRect measured =
      QFontMetrics(Font).boundingRect(QRect(0, 0, Width, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text);
  // Moved to the origin, keeping only the measured size.
  return QRect(0, 0, measured.width(), measured.height());
}

int GetWrappedTextWidth(const QFont& Font, int MaxHeight, const QString& Text) {
  if (MaxHeight <= 0) throw EArgumentError(QStringLiteral("The height must be positive."));
  // Wider than the text on one line cannot make it lower, so the widening
  // stops there even when one line is already higher than MaxHeight.
  const int oneLine = GetTextWidth(Font, Text);
  int width = 50;
  QRect rect = CalcTextRect(Font, width, Text);
  // Each pass requires the height to be above MaxHeight, so the factor below is at least 1 and the
  // width grows by at least half of itself, rounded. For example, MaxHeight 30 with a
  // 90-pixel-high text at width 50 adds 3 x 25, so the next trial width is 125.
  while (rect.bottom() + 1 > MaxHeight && width < oneLine) {
    width += ((rect.bottom() + 1) / MaxHeight) * static_cast<int>(std::lround(width * 0.5));
    rect = CalcTextRect(Font, width, Text);
  }
  // The width the wrapped text actually takes at the last trial, which can be less than the trial
  // width.
  return rect.right() + 1;
}

void FormatByteSize(int StartUnit, QString& Text, double Value) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  // Any StartUnit outside 0 to 8 empties Text.
  if (StartUnit < 0 || StartUnit > 8) {
    Text.clear();
    return;
  }
  int unit = StartUnit;
  // The limit is 1000, not 1024, so 1000 B becomes "0.98 KB", and 1536000 B from unit 0 goes to
  // 1500 KB and then "1.46 MB". At YB the value is not divided further.
  while (Value >= 1000 && unit < 8) {
    Value /= 1024;
    ++unit;
  }
  // The user's decimal separator, no digit grouping.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  Text = QStringLiteral("%1 %2").arg(locale.toString(Value, 'f', 2), QLatin1String(kUnits[unit]));
}
