// What a picture of a check box shows on the content colour it is drawn
// on: the pixels that stand out from that colour by 2:1 or more, the box
// they make, whether its four sides are lines (a frame) and how many stand
// out inside the frame (the tick).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>

#include "widgets/SkinEngine.h"

namespace test {

struct CheckBoxPicture {
  QRect Box;
  bool Framed = false;
  int Inside = 0;
};

inline CheckBoxPicture ReadCheckBox(const QImage& Picture, const QColor& Content) {
  const auto marked = [&](int X, int Y) { return SkinContrastRatio(Picture.pixelColor(X, Y), Content) >= 2.0; };
  CheckBoxPicture read;
  for (int y = 0; y < Picture.height(); ++y)
    for (int x = 0; x < Picture.width(); ++x)
      if (marked(x, y)) read.Box |= QRect(x, y, 1, 1);
  const QRect& box = read.Box;
  if (box.width() < 10 || box.height() < 10) return read;
  // Seven in ten pixels of every side.
  int top = 0, bottom = 0, left = 0, right = 0;
  for (int x = box.left(); x <= box.right(); ++x) {
    top += marked(x, box.top());
    bottom += marked(x, box.bottom());
  }
  for (int y = box.top(); y <= box.bottom(); ++y) {
    left += marked(box.left(), y);
    right += marked(box.right(), y);
  }
  read.Framed = std::min(top, bottom) * 10 >= box.width() * 7 && std::min(left, right) * 10 >= box.height() * 7;
  for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
    for (int x = box.left() + 2; x <= box.right() - 2; ++x) read.Inside += marked(x, y);
  return read;
}

}  // namespace test
