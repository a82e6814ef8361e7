/*
 * Stores images, each converted to ARGB32 and scaled without keeping aspect to the list's one
 * width and height; adds return the new index, and reads outside the range give a null image or an
 * empty icon.
 */
#include "widgets/ImageList.h"

#include <QPixmap>

int TImageList::Add(const QImage& Image) {
  QImage picture = Image.convertToFormat(QImage::Format_ARGB32);
  if (picture.width() != FWidth || picture.height() != FHeight)
    picture = picture.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Images.append(picture);
  return Count() - 1;
}

int TImageList::AddEmpty() {
  QImage empty(FWidth, FHeight, QImage::Format_ARGB32);
  empty.fill(Qt::transparent);
  Images.append(empty);
  return Count() - 1;
}

QImage TImageList::GetImage(int Index) const {
  return Index >= 0 && Index < Count() ? Images.at(Index) : QImage();
}

QIcon TImageList::GetIcon(int Index) const {
  const QImage image = GetImage(Index);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
