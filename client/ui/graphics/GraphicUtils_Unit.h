// Pictures of the client, loaded by name from the program's RCDATA resources
// (PNG files), the shield that marks commands needing elevation, and the
// text-measuring and formatting helpers of the dialogs.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "Exception_Unit.h"
#include "widgets/ImageList.h"
#include "win/Icons.h"

class QLabel;

// Raised by LoadPNGFromResource.
class EResourceImageError : public Exception {
 public:
  using Exception::Exception;
};

// The PNG picture of the RCDATA resource Name (any case) of the running
// program; raises EResourceImageError when it is missing or not a PNG.
QImage LoadPNGFromResource(const QString& Name);

// Each answers false instead of raising. A label that takes a picture gets
// its name in the property "pictureName"; one that does not is cleared.
bool LoadImageFromResource(QLabel* Image, const QString& Name);
bool LoadBitmapFromResource(QPixmap& Bitmap, const QString& Name);
// The picture as an icon of Size x Size pixels.
bool LoadIconFromResource(QIcon& Icon, const QString& Name, int Size);
// Takes the picture off the label and sets "pictureName" to "".
void ClearImage(QLabel* Image);

// Index of the added picture, -1 on any failure.
int AddResourceToImageList(TImageList* List, const QString& Name);
int AddPNGToImageList(TImageList* List, const QImage& PNG);
// Clears the label, then shows picture Index of the list at the list's size.
void ImageListToImage(QLabel* Image, const TImageList* List, int Index);

// False before Windows Vista; otherwise true unless the process token says
// it is elevated (a token that cannot be read also gives true).
bool IsElevationRequired();
// The shield icons are read once, on first use, and only when elevation is
// required; without them the shield helpers change nothing.
// The large shield when Size is above the small icon size, else the small
// one; null without shield icons.
HICON GetShieldIcon(int Size);
// The shield of the label's smaller side over a transparent picture.
void SetShieldImage(QLabel* Image);
// Draws the shield at half the smaller side into the lower right corner.
QImage AddShieldOverlay(QImage PNG);
int AddShieldResourceToImageList(TImageList* List, const QString& Name);

// Width in pixels of Text in Font (lines as they break at line breaks).
int GetTextWidth(const QFont& Font, const QString& Text);
// The rectangle Text takes when word-wrapped at Width, from (0, 0).
QRect CalcTextRect(const QFont& Font, int Width, const QString& Text);
// The width at which Text, word-wrapped, fits into MaxHeight (positive;
// anything else raises EArgumentError): widened from 50 pixels in steps
// until it fits, and never wider than the text on one line.
int GetWrappedTextWidth(const QFont& Font, int MaxHeight, const QString& Text);

class EArgumentError : public Exception {
 public:
  using Exception::Exception;
};

// "%.2f %s" of Value in the largest unit (from StartUnit: B, KB, ... YB)
// that keeps it below 1000, dividing by 1024 per unit, in the user's number
// format; empty for StartUnit above 8.
void FormatByteSize(int StartUnit, QString& Text, double Value);
