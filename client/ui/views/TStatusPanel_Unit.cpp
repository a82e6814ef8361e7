/*
 * Provides shared label and skin helpers and the status panel: an optional icon, a title above a
 * wrapped description, and caption-value pairs laid out in columns to the right. SetInfo sets the
 * texts, places them after the icon and replaces the pairs. ArrangeInfo fills columns top-down
 * until a pair would pass the bottom, and Arrange gives each column its widths. FitColumns hides
 * the columns that cross into the right reserve and then lists every pair in the tooltip.
 * Resizing, showing and font changes place the labels again.
 */
#include "TStatusPanel_Unit.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "GraphicUtils_Unit.h"
#include "SkinUtils_Unit.h"

namespace {

constexpr int kIconLeft = 8;
constexpr int kIconTop = 8;
constexpr int kIconSize = 40;
constexpr int kTitleTop = 4;
constexpr int kPairTop = 2;
constexpr int kPairGap = 4;
constexpr int kColumnGap = 16;

}  // namespace

QLabel* PlainLabel(QWidget* Parent, const QString& Name) {
  auto* label = new QLabel(Parent);
  label->setObjectName(Name);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TranslucentBackground);
  // On the skin's content colour: the content's text colour, which a dark
  // frame's light text would not be.
  label->setForegroundRole(QPalette::Text);
  return label;
}

// Does nothing without a user skin or when the skin's content colour is invalid, so the frame's
// own background stays.
void PaintSkinContent(QWidget* Widget, const QRect& Area) {
  if (!GetUserSkin()) return;
  const QColor background = TColorToQColor(GetSkinColor(QStringLiteral("ContentColor")));
  if (!background.isValid()) return;
  QPainter painter(Widget);
  painter.fillRect(Area, background);
}

int GetLabelTextHeight(const QLabel* Label) {
  // Measures the single letter A within 100 pixels, so the result is the line height of the
  // label's font whatever its text is.
  return CalcTextRect(Label->font(), 100, QStringLiteral("A")).height();
}

int GetLabelTextWidth(const QLabel* Label) {
  // Unwrapped labels measure their whole text; wrapped ones are measured against their current
  // height, which is taken as at least 1 pixel.
  if (!Label->wordWrap()) return GetTextWidth(Label->font(), Label->text());
  return GetWrappedTextWidth(Label->font(), std::max(1, Label->height()), Label->text());
}

// --- TStatusPanelInfo ---

TStatusPanelInfo::TStatusPanelInfo(QWidget* Panel, const TStatusPanelInfoRecord& Record) : FPanel(Panel) {
  FCaption = PlainLabel(Panel, QStringLiteral("lblInfoCaption"));
  // Only the family is set, so that the size follows the panel's font.
  QFont captionFont;
  captionFont.setFamily(QStringLiteral("Tahoma"));
  FCaption->setFont(captionFont);
  FCaption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Disabled makes the caption draw in the disabled text colour, which sets it apart from its
  // value.
  FCaption->setEnabled(false);
  FCaption->setText(Record.Caption);
  FValue = PlainLabel(Panel, QStringLiteral("lblInfoValue"));
  FValue->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FValue->setText(Record.Value);
  // Both labels take the taller of the two line heights so that the caption and value of a pair
  // line up.
  FHeight = std::max(GetLabelTextHeight(FCaption), GetLabelTextHeight(FValue));
  FCaption->resize(GetLabelTextWidth(FCaption), FHeight);
  FValue->resize(GetLabelTextWidth(FValue), FHeight);
  FCaption->show();
  FValue->show();
}

TStatusPanelInfo::~TStatusPanelInfo() {
  // The info owns its two labels, so clearing the columns that hold the infos also removes the
  // labels from the panel.
  delete FCaption;
  delete FValue;
}

void TStatusPanelInfo::SetTop(int Top) {
  FCaption->move(FCaption->x(), Top);
  FValue->move(FValue->x(), Top);
}

// --- TStatusPanelGroup ---

int TStatusPanelGroup::Arrange(int Left) {
  // A column's caption width is its widest caption plus 4, and its values start 4 pixels after
  // that. For captions of 50 and 60 and values of 20 and 30, the caption width is 64, the values
  // sit at Left+68, and Right is Left+98. FitColumns compares Right with the room left of the
  // reserve.
  int captionWidth = 0;
  int valueWidth = 0;
  for (const auto& info : Infos) {
    captionWidth = std::max(captionWidth, GetLabelTextWidth(info->CaptionLabel()));
    valueWidth = std::max(valueWidth, GetLabelTextWidth(info->ValueLabel()));
  }
  captionWidth += 4;
  for (const auto& info : Infos) {
    QLabel* caption = info->CaptionLabel();
    QLabel* value = info->ValueLabel();
    caption->setGeometry(Left, caption->y(), captionWidth, info->Height());
    value->setGeometry(Left + captionWidth + 4, value->y(), valueWidth, info->Height());
  }
  Right = Left + captionWidth + valueWidth + 4;
  return Right;
}

// --- TStatusPanel ---

TStatusPanel::TStatusPanel(QWidget* Owner, TImageList* ImageList) : QFrame(Owner), FImageList(ImageList) {
  setObjectName(QStringLiteral("StatusPanel"));
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(PanelHeight);
  FBackground = new QLabel(this);
  FBackground->setObjectName(QStringLiteral("imgBackground"));
  FBackground->setScaledContents(true);
  FBackground->setAttribute(Qt::WA_TranslucentBackground);
  FIcon = new QLabel(this);
  FIcon->setObjectName(QStringLiteral("imgIcon"));
  FIcon->setGeometry(kIconLeft, kIconTop, kIconSize, kIconSize);
  FIcon->setAttribute(Qt::WA_TranslucentBackground);
  FIcon->setVisible(FImageList != nullptr);
  FTitle = PlainLabel(this, QStringLiteral("lblTitle"));
  FDescription = PlainLabel(this, QStringLiteral("lblDescription"));
  QFont descriptionFont;
  descriptionFont.setPointSize(8);
  FDescription->setFont(descriptionFont);
  FDescription->setWordWrap(true);
  FDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PlaceLabels();
  SetInfo(QString(), QString(), nullptr);
}

TStatusPanel::~TStatusPanel() { ClearInfo(); }

// What the window's creation lays out: the title at 4, the description
// below the title's line down to the bottom.
void TStatusPanel::PlaceLabels() {
  const int titleHeight = GetLabelTextHeight(FTitle);
  FTitle->setGeometry(FTitle->x(), kTitleTop, FTitle->width(), titleHeight);
  // The description starts 4 pixels below the title's line and takes the rest of the height, at
  // least 1 pixel; a 13-pixel title on a panel of height H puts it at 21 with height H-21.
  const int descriptionTop = titleHeight + kTitleTop + 4;
  FDescription->setGeometry(FDescription->x(), descriptionTop, FDescription->width(),
                            std::max(1, height() - descriptionTop));
  // The background label covers the whole panel and is lowered beneath the other labels.
  FBackground->setGeometry(rect());
  FBackground->lower();
}

void TStatusPanel::SetInfo(const QString& Title, const QString& Description, const QList<TStatusPanelInfoRecord>* Items) {
  FTitle->setText(Title);
  FDescription->setText(Description);
  // Texts start 16 pixels after the icon when it is shown, otherwise at 8; with the 40-pixel icon
  // at 8 that is 64.
  int x = FIcon->isVisibleTo(this) ? FIcon->x() + FIcon->width() + 16 : 8;
  FTitle->move(x, FTitle->y());
  FDescription->move(x, FDescription->y());
  // The title and description share the wider of their two widths, and the pairs start kColumnGap
  // beyond that.
  const int width = std::max(GetLabelTextWidth(FTitle), GetLabelTextWidth(FDescription));
  FTitle->resize(width, FTitle->height());
  FDescription->resize(width, FDescription->height());
  x += width + kColumnGap;
  // Old pairs are dropped on every call, so a null or empty list leaves none.
  ClearInfo();
  if (!Items || Items->isEmpty()) return;
  std::vector<std::unique_ptr<TStatusPanelInfo>> infos;
  for (const TStatusPanelInfoRecord& item : *Items) infos.push_back(std::make_unique<TStatusPanelInfo>(this, item));
  ArrangeInfo(std::move(infos), x);
}

void TStatusPanel::ArrangeInfo(std::vector<std::unique_ptr<TStatusPanelInfo>> Infos, int Left) {
  FColumns.push_back(std::make_unique<TStatusPanelGroup>());
  int y = kPairTop;
  for (auto& info : Infos) {
    // A pair that would reach past the content height, gap included, starts a new column at the
    // top. Row is its index within its column.
    if (y + info->Height() + kPairGap > contentsRect().height()) {
      FColumns.push_back(std::make_unique<TStatusPanelGroup>());
      y = kPairTop;
    }
    info->Row = static_cast<int>(FColumns.back()->Infos.size());
    info->SetTop(y);
    y += info->Height() + kPairGap;
    FColumns.back()->Infos.push_back(std::move(info));
  }
  int left = Left;
  for (const auto& column : FColumns) left = column->Arrange(left) + kColumnGap;
  FitColumns();
}

void TStatusPanel::SetRightReserve(int Pixels) {
  // An unchanged reserve skips the refit.
  if (FRightReserve == Pixels) return;
  FRightReserve = Pixels;
  FitColumns();
}

void TStatusPanel::FitColumns() {
  // With no reserve every column shows; otherwise a column shows only if its right edge fits
  // within the width minus the reserve. For example, a width of 600 with a reserve of 200 hides
  // the columns ending past 400. If any column is hidden, the tooltip lists every pair as "caption
  // value", one per line.
  const int room = width() - FRightReserve;
  QStringList all;
  bool hidden = false;
  for (const auto& column : FColumns) {
    const bool shown = FRightReserve <= 0 || column->Right <= room;
    hidden = hidden || !shown;
    for (const auto& info : column->Infos) {
      info->CaptionLabel()->setVisible(shown);
      info->ValueLabel()->setVisible(shown);
      all.append(info->CaptionLabel()->text() + QLatin1Char(' ') + info->ValueLabel()->text());
    }
  }
  setToolTip(hidden ? all.join(QLatin1Char('\n')) : QString());
}

void TStatusPanel::SetImageIndex(int Index) {
  // Without an image list the icon was hidden at construction and is left untouched.
  if (!FImageList) return;
  ImageListToImage(FIcon, FImageList, Index);
}

void TStatusPanel::ClearInfo() { FColumns.clear(); }

void TStatusPanel::paintEvent(QPaintEvent* Event) {
  QFrame::paintEvent(Event);
  PaintSkinContent(this, contentsRect());
}

void TStatusPanel::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  // Labels are placed again for the new height, and columns are refitted for the new width.
  PlaceLabels();
  FitColumns();
}

void TStatusPanel::showEvent(QShowEvent* Event) {
  QFrame::showEvent(Event);
  PlaceLabels();
}

void TStatusPanel::changeEvent(QEvent* Event) {
  QFrame::changeEvent(Event);
  // A font change alters the line heights, so the title and description are placed again.
  if (Event->type() == QEvent::FontChange) PlaceLabels();
}
