// How a window reads as it is drawn: each text of its controls against what
// it stands on, and the mark of each control that takes the focus against
// what it covers.
//
// A text's ground is the colour most of its control's drawn pixels have
// (the window grabbed whole, so that what its parents paint under it counts),
// leaving out those of the text's own colour. That colour is the palette
// colour the control paints its text with, found among its drawn pixels:
// of the roles it may draw with, the one most of its pixels have.
// The focus mark is what differs between the control grabbed with the focus
// (moved there as a Tab moves it) and grabbed after the focus went on.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "widgets/SkinEngine.h"

namespace test {

constexpr double kTextContrast = 4.5;
constexpr double kFocusContrast = 3.0;
// A mark must reach the contrast on this many pixels at least: a line along
// a side of a small control (a text caret is 13 or more).
constexpr int kFocusMarkPixels = 12;

// A widget's path below its window, for the messages.
inline QString PathOf(const QWidget* Widget) {
  QStringList names;
  for (const QWidget* w = Widget; w && !w->isWindow(); w = w->parentWidget())
    names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
  return names.join(QLatin1Char('/'));
}

// Text drawn smooth at a small size may reach its colour on no pixel whole:
// a pixel within this of a colour in each channel counts as of that colour.
constexpr int kNearColour = 24;

inline bool Near(QRgb A, QRgb B, int Tolerance = kNearColour) {
  return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
         std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

// The pixels of Area in Image near Colour.
inline int CountNear(const QImage& Image, const QRect& Area, const QColor& Colour, int Tolerance = kNearColour) {
  int count = 0;
  const QRgb want = Colour.rgb();
  const QRect area = Area & Image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Near(Image.pixel(x, y), want, Tolerance)) ++count;
  return count;
}

// The colour most pixels of Area have, leaving out those near Text: the
// pixels are counted by shades 16 apart in each channel, so that a gradient
// (a button's face) counts as one ground rather than its outline, of one
// colour all round, outnumbering each of its rows; the ground is the mean
// of the shade most pixels have.
inline QColor Ground(const QImage& Image, const QRect& Area, const QColor& Text) {
  struct TShade {
    int Count = 0;
    long Red = 0, Green = 0, Blue = 0;
  };
  QHash<int, TShade> shades;
  const QRect area = Area & Image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = Image.pixel(x, y);
      if (Text.isValid() && Near(pixel, Text.rgb())) continue;
      TShade& shade = shades[(qRed(pixel) >> 4) << 8 | (qGreen(pixel) >> 4) << 4 | qBlue(pixel) >> 4];
      ++shade.Count;
      shade.Red += qRed(pixel);
      shade.Green += qGreen(pixel);
      shade.Blue += qBlue(pixel);
    }
  const TShade* best = nullptr;
  for (auto it = shades.cbegin(); it != shades.cend(); ++it)
    if (!best || it.value().Count > best->Count) best = &it.value();
  if (!best) return QColor();
  return QColor(int(best->Red / best->Count), int(best->Green / best->Count), int(best->Blue / best->Count));
}

class TWindowReading {
 public:
  // Reads Window as it is drawn now; Name heads its findings. Window may
  // also be a drop-down that floats over its window.
  TWindowReading(QWidget* Window, QString Name) : Window(Window), Name(std::move(Name)) {}

  // False: the window is read as it stands, without letting events run
  // first (one that the work behind it may close at any moment).
  bool LetEventsRun = true;

  // Every text of the window's visible, enabled controls; the number read.
  int ReadTexts() {
    if (LetEventsRun) QApplication::processEvents();
    // Closed meanwhile by the work behind it.
    if (!Window) return 0;
    Image = Window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // DUSKLANE_READING_SHOTS=<folder> keeps each window as read.
    if (const QString folder = qEnvironmentVariable("DUSKLANE_READING_SHOTS"); !folder.isEmpty()) {
      QString file = Name;
      file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
      Image.save(folder + QLatin1Char('/') + file + QStringLiteral(".png"));
    }
    int texts = 0;
    for (QWidget* w : Window->findChildren<QWidget*>()) {
      if (w->window() != Window->window() || !w->isVisibleTo(Window) || !w->isEnabled() || w->visibleRegion().isEmpty())
        continue;
      const QPalette& p = w->palette();
      const QPalette::ColorGroup g = w->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
      const auto c = [&](QPalette::ColorRole Role) { return p.color(g, Role); };
      if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().trimmed().isEmpty() || !label->pixmap().isNull()) continue;
        QList<QColor> colours{c(label->foregroundRole()), c(QPalette::Text), c(QPalette::ButtonText)};
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())) {
          QTextDocument document;
          document.setHtml(label->text());
          for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
              if (it.fragment().charFormat().foreground().style() != Qt::NoBrush)
                colours.prepend(it.fragment().charFormat().foreground().color());
        }
        texts += Read(w, Area(w), label->text(), colours);
      } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().trimmed().isEmpty()) continue;
        // A tool button that shows its picture alone draws no text.
        if (auto* tool = qobject_cast<QToolButton*>(w);
            tool && !tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
          continue;
        const bool onWindow = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        texts += Read(w, Area(w), button->text(),
                      onWindow ? QList<QColor>{c(w->foregroundRole()), c(QPalette::Text)}
                               : QList<QColor>{c(QPalette::ButtonText), c(QPalette::WindowText), c(QPalette::Text)});
      } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().trimmed().isEmpty()) continue;
        const int titleHeight = group->fontMetrics().height() + 4;
        QRect area = Area(w);
        area.setHeight(std::min(area.height(), titleHeight));
        texts += Read(w, area, group->title(), {c(QPalette::WindowText), c(QPalette::Text)});
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // An editable one shows its text in its edit, read as an edit.
        if (combo->isEditable() || combo->currentText().trimmed().isEmpty()) continue;
        texts += Read(w, Area(w), combo->currentText(), {c(QPalette::ButtonText), c(QPalette::Text)});
      } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // A selected text is drawn in the selection's colours, which the
        // lists' selected rows are read in.
        if (edit->hasSelectedText()) continue;
        if (!edit->text().trimmed().isEmpty())
          texts += Read(w, Area(w), edit->text(), {c(QPalette::Text), c(QPalette::WindowText)});
        else if (!edit->placeholderText().trimmed().isEmpty())
          texts += Read(w, Area(w), edit->placeholderText(), {c(QPalette::PlaceholderText), c(QPalette::Text)});
      } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
          texts += Read(w, Area(w, tabs->tabRect(i)), tabs->tabText(i),
                        {c(QPalette::WindowText), c(QPalette::ButtonText), c(QPalette::Text)});
      } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
        if (!header->model()) continue;
        for (int i = 0; i < header->count(); ++i) {
          if (header->isSectionHidden(i)) continue;
          const QString text = header->model()->headerData(i, header->orientation()).toString();
          const int at = header->sectionViewportPosition(i);
          const QRect section = header->orientation() == Qt::Horizontal
                                    ? QRect(at, 0, header->sectionSize(i), header->height())
                                    : QRect(0, at, header->width(), header->sectionSize(i));
          if (text.trimmed().isEmpty() || !header->viewport()->rect().intersects(section)) continue;
          texts += Read(w, Area(header->viewport(), section), text,
                        {c(QPalette::ButtonText), c(QPalette::WindowText), c(QPalette::Text)});
        }
      } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        texts += ReadItems(view, g);
      } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        if (text->toPlainText().trimmed().isEmpty() || qobject_cast<QTextBrowser*>(w)) continue;
        texts += Read(w, Area(text->viewport()), text->toPlainText(), {c(QPalette::Text)});
      } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (plain->toPlainText().trimmed().isEmpty()) continue;
        texts += Read(w, Area(plain->viewport()), plain->toPlainText(), {c(QPalette::Text)});
      }
    }
    return texts;
  }

  // Walks the window's controls as Tab does, from the first, each once;
  // the number walked.
  int ReadFocusMarks() {
    if (!Window) return 0;
    QWidget* first = NextInChain(Window);
    if (!first) return 0;
    Window->activateWindow();
    // As after a Tab.
    Window->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    QApplication::processEvents();
    if (!Window || !(first = NextInChain(Window))) return 0;
    first->setFocus(Qt::TabFocusReason);
    int walked = 0;
    QWidget* current = first;
    for (int step = 0; step < 120 && current; ++step) {
      QApplication::processEvents();
      if (!Window) break;
      QWidget* control = Control(current);
      const QImage focused = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QWidget* next = NextInChain(current);
      if (next == nullptr || next == current) break;
      next->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      if (!Window) break;
      const QImage unfocused = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
      ++walked;
      int marked = 0;
      double strongest = 1;
      if (focused.size() == unfocused.size())
        for (int y = 0; y < focused.height(); ++y)
          for (int x = 0; x < focused.width(); ++x) {
            const double ratio = SkinContrastRatio(QColor::fromRgb(focused.pixel(x, y)), QColor::fromRgb(unfocused.pixel(x, y)));
            strongest = std::max(strongest, ratio);
            if (ratio >= kFocusContrast) ++marked;
          }
      if (marked < kFocusMarkPixels)
        Findings.push_back(Name + QStringLiteral(": ") + PathOf(control) +
                           QStringLiteral(" shows the focus on %1 pixels at 3:1 (its strongest change %2:1)")
                               .arg(marked)
                               .arg(strongest, 0, 'f', 2));
      if (next == first) break;
      current = next;
    }
    return walked;
  }

  std::vector<QString> Findings;

 private:
  // The control a focus widget stands for (an editable combo's edit is
  // the combo's focus proxy's target).
  QWidget* Control(QWidget* Focus) const {
    QWidget* control = Focus;
    while (control->parentWidget() && control->parentWidget() != Window && control->parentWidget()->focusProxy() == control)
      control = control->parentWidget();
    return control;
  }

  // The next control of the window that Tab gives the focus to after From.
  QWidget* NextInChain(QWidget* From) const {
    for (QWidget* w = From->nextInFocusChain(); w && w != From; w = w->nextInFocusChain()) {
      if (w->window() != Window->window() || !Window->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) ||
          !w->isVisibleTo(Window) || !w->isEnabled() || w->focusProxy())
        continue;
      return w;
    }
    return nullptr;
  }

  QRect Area(QWidget* W, QRect Rect = QRect()) const {
    if (Rect.isNull()) Rect = W->rect();
    Rect &= W->visibleRegion().boundingRect();
    return Rect.translated(W->mapTo(Window, QPoint(0, 0)));
  }

  int ReadItems(QAbstractItemView* View, QPalette::ColorGroup G) {
    QAbstractItemModel* model = View->model();
    if (!model) return 0;
    int texts = 0;
    const QPalette& p = View->palette();
    std::vector<QModelIndex> pending{QModelIndex()};
    int seen = 0;
    while (!pending.empty() && seen < 400) {
      const QModelIndex parent = pending.back();
      pending.pop_back();
      for (int row = 0; row < model->rowCount(parent) && seen < 400; ++row)
        for (int column = 0; column < model->columnCount(parent); ++column) {
          const QModelIndex index = model->index(row, column, parent);
          if (column == 0 && model->hasChildren(index)) pending.push_back(index);
          const QRect rect = View->visualRect(index) & View->viewport()->rect();
          const QString text = index.data(Qt::DisplayRole).toString();
          if (rect.isEmpty() || text.trimmed().isEmpty()) continue;
          ++seen;
          QList<QColor> colours;
          const QVariant foreground = index.data(Qt::ForegroundRole);
          if (foreground.canConvert<QBrush>() && foreground.value<QBrush>().style() != Qt::NoBrush)
            colours << foreground.value<QBrush>().color();
          if (View->selectionModel() && View->selectionModel()->isSelected(index))
            colours << p.color(G, QPalette::HighlightedText);
          colours << p.color(G, QPalette::Text) << p.color(G, QPalette::WindowText);
          texts += Read(View, Area(View->viewport(), rect), text, colours);
        }
    }
    return texts;
  }

  // One text: the colour of Colours most pixels of Area have, against the
  // colour most of the rest have. A colour that is the ground's own counts
  // only when none other is drawn: then the text cannot be told from it.
  // A short text drawn smooth (a "sec" has no upright stroke) may reach
  // none of its colour whole: then the colour most pixels come near, and
  // failing that the colour nearest its darkest or lightest pixel, stands
  // for it.
  int Read(QWidget* W, QRect Area, const QString& Text, const QList<QColor>& Colours) {
    if (Area.width() < 2 || Area.height() < 2) return 0;
    // Inside a frame drawn round the control.
    if (Area.width() > 12 && Area.height() > 12) Area.adjust(2, 2, -2, -2);
    const QColor plain = Ground(Image, Area, QColor());
    QColor text, lost;
    for (const QColor& colour : Colours) {
      if (Near(colour.rgb(), plain.rgb())) {
        if (!lost.isValid()) lost = colour;
      } else if (!text.isValid() && CountNear(Image, Area, colour, 2) > 2) {
        // Drawn whole on some pixels: the first such colour offered (the
        // control's own role comes first), since the smooth edges of a
        // text of one colour also give the shades between it and the
        // ground.
        text = colour;
      }
    }
    for (int most = 2; const QColor& colour : Colours) {
      if (text.isValid()) break;
      if (Near(colour.rgb(), plain.rgb())) continue;
      if (const int count = CountNear(Image, Area, colour); count > most) {
        text = colour;
        most = count;
      }
    }
    if (!text.isValid()) text = NearestToInk(Area, plain, Colours);
    if (!text.isValid()) text = lost;
    const QString what = Name + QStringLiteral(": ") + PathOf(W) + QStringLiteral(" \"") +
                         Text.simplified().left(40) + QStringLiteral("\"");
    if (!text.isValid()) {
      Findings.push_back(what + QStringLiteral(": none of its text colours is drawn"));
      return 1;
    }
    const QColor ground = text == lost ? plain : Ground(Image, Area, text);
    const double ratio = ground.isValid() ? SkinContrastRatio(text, ground) : 21;
    if (ratio < kTextContrast)
      Findings.push_back(what + QStringLiteral(" %1 on %2 reads at %3:1")
                                    .arg(text.name(), ground.name())
                                    .arg(ratio, 0, 'f', 2));
    return 1;
  }

  // Of Colours not the ground's own, the one nearest the pixel of Area
  // that stands out most from Ground.
  QColor NearestToInk(const QRect& Area, const QColor& Ground, const QList<QColor>& Colours) const {
    QRgb ink = Ground.rgb();
    double farthest = 1;
    const QRect area = Area & Image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (const double ratio = SkinContrastRatio(QColor::fromRgb(Image.pixel(x, y)), Ground); ratio > farthest) {
          farthest = ratio;
          ink = Image.pixel(x, y);
        }
    if (farthest < 1.5) return QColor();
    QColor nearest;
    int distance = 3 * 256;
    for (const QColor& colour : Colours) {
      if (Near(colour.rgb(), Ground.rgb())) continue;
      const int d = std::abs(colour.red() - qRed(ink)) + std::abs(colour.green() - qGreen(ink)) +
                    std::abs(colour.blue() - qBlue(ink));
      if (d < distance) {
        nearest = colour;
        distance = d;
      }
    }
    return nearest;
  }

  QPointer<QWidget> Window;
  QString Name;
  QImage Image;
};

}  // namespace test
