// A list of pictures of one size, addressed by index (toolbar and tree
// images).
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>

class TImageList {
 public:
  TImageList(int Width, int Height) : FWidth(Width), FHeight(Height) {}

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(Images.size()); }

  // Appends the picture (scaled to the list's size when it differs, with
  // its alpha channel) and answers its index.
  int Add(const QImage& Image);
  // Appends a transparent picture of the list's size.
  int AddEmpty();
  // A null image for an index out of range.
  QImage GetImage(int Index) const;
  QIcon GetIcon(int Index) const;
  void Clear() { Images.clear(); }

 private:
  int FWidth;
  int FHeight;
  QList<QImage> Images;
};
