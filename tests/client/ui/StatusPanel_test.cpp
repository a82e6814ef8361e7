// The status panel's layout: icon, title and description, then the pairs
// in columns filled from the top down. Sizes come from the fonts measured
// here, so the tests hold the rule, not one font's pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <algorithm>

#include "DialogTestSupport.h"
#include "GraphicUtils_Unit.h"
#include "TStatusPanel_Unit.h"
#include "widgets/ImageList.h"

namespace {

// Count caption/value pairs numbered from 0: "Caption 0" with "Value number 0", and so on.
QList<TStatusPanelInfoRecord> Pairs(int Count) {
  QList<TStatusPanelInfoRecord> items;
  for (int i = 0; i < Count; ++i)
    items.append({QStringLiteral("Caption %1").arg(i), QStringLiteral("Value number %1").arg(i)});
  return items;
}

// A pixel size of the panel's font at which every pair is Height pixels
// high, or 0 when the fonts here have none.
int PixelSizeForPairHeight(int Height) {
  // Tries pixel sizes 6 to 24 on a fresh panel each time, with one pair, and compares the height
  // the panel gives that pair.
  for (int pixels = 6; pixels <= 24; ++pixels) {
    TStatusPanel panel(nullptr);
    QFont font = panel.font();
    font.setPixelSize(pixels);
    panel.setFont(font);
    const QList<TStatusPanelInfoRecord> items = Pairs(1);
    panel.SetInfo(QStringLiteral("T"), QStringLiteral("D"), &items);
    if (panel.Columns().front()->Infos.front()->Height() == Height) return pixels;
  }
  return 0;
}

TEST(StatusPanelTest, WithoutAnImageListTheIconIsHiddenAndTheTitleStartsAt8) {
  test::App();
  TStatusPanel panel(nullptr);
  panel.SetInfo(QStringLiteral("Task"), QStringLiteral("Runs every day"), nullptr);
  // With no image list, the icon is not shown and both labels start 8 pixels in; a 40-pixel image
  // list moves the title to 8 + 40 + 16 = 64.
  EXPECT_FALSE(panel.Icon()->isVisibleTo(&panel));
  EXPECT_EQ(panel.TitleLabel()->x(), 8);
  EXPECT_EQ(panel.DescriptionLabel()->x(), 8);

  TImageList images(40, 40);
  // A single empty image is enough for the icon to be shown.
  images.AddEmpty();
  TStatusPanel withIcon(nullptr, &images);
  withIcon.SetInfo(QStringLiteral("Task"), QStringLiteral("Runs every day"), nullptr);
  EXPECT_TRUE(withIcon.Icon()->isVisibleTo(&withIcon));
  EXPECT_EQ(withIcon.TitleLabel()->x(), 8 + 40 + 16);
}

TEST(StatusPanelTest, TitleAndDescriptionShareTheWiderWidthAndTheDescriptionSitsBelowTheTitle) {
  test::App();
  TStatusPanel panel(nullptr);
  panel.SetInfo(QStringLiteral("A much longer title than the rest"), QStringLiteral("Short"), nullptr);
  // The width comes from the font metrics, so the check holds for any font.
  const int titleWidth = GetTextWidth(panel.TitleLabel()->font(), panel.TitleLabel()->text());
  EXPECT_EQ(panel.TitleLabel()->width(), titleWidth);
  EXPECT_EQ(panel.DescriptionLabel()->width(), titleWidth);
  // The title sits 4 pixels down, and the description 4 pixels below the title's text, so that the
  // description ends exactly at PanelHeight.
  EXPECT_EQ(panel.TitleLabel()->y(), 4);
  EXPECT_EQ(panel.DescriptionLabel()->y(), GetLabelTextHeight(panel.TitleLabel()) + 8);
  EXPECT_EQ(panel.DescriptionLabel()->y() + panel.DescriptionLabel()->height(), TStatusPanel::PanelHeight);
}

// The panel lies on the content colour: its text is the content's text
// colour, not a dark frame's light window text.
TEST(StatusPanelTest, TheTextTakesTheContentsColourUnderADarkFrame) {
  test::App();
  TStatusPanel panel(nullptr);
  QPalette dark = panel.palette();
  // A dark window with white window text, but a white base with black text.
  dark.setColor(QPalette::Window, QColor(0x44, 0x47, 0x4C));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, Qt::white);
  dark.setColor(QPalette::Text, Qt::black);
  panel.setPalette(dark);
  panel.SetInfo(QStringLiteral("0 tasks"), QStringLiteral("Description"), nullptr);
  for (QLabel* label : {panel.TitleLabel(), panel.DescriptionLabel()}) {
    // Each label is rendered onto white; a pixel darker than grey 100 shows that the text used the
    // content's dark text colour rather than the white window text.
    QImage text(label->size(), QImage::Format_ARGB32);
    text.fill(Qt::white);
    label->render(&text, QPoint(), QRegion(), QWidget::DrawChildren);
    int darkest = 255;
    for (int y = 0; y < text.height(); ++y)
      for (int x = 0; x < text.width(); ++x) darkest = std::min(darkest, qGray(text.pixel(x, y)));
    EXPECT_LT(darkest, 100) << label->objectName().toStdString();
  }
}

TEST(StatusPanelTest, SevenPairsOf13PixelsFillColumnsOf3_3And1) {
  test::App();
  // The font size is searched for rather than fixed, so that each pair is 13 pixels high on
  // whatever fonts this machine has.
  const int pixels = PixelSizeForPairHeight(13);
  ASSERT_NE(pixels, 0) << "no font size here gives 13-pixel pairs";
  TStatusPanel panel(nullptr);
  QFont font = panel.font();
  font.setPixelSize(pixels);
  panel.setFont(font);
  const QList<TStatusPanelInfoRecord> items = Pairs(7);
  panel.SetInfo(QStringLiteral("Title"), QStringLiteral("Description"), &items);

  ASSERT_EQ(panel.Columns().size(), 3u);
  // Seven pairs fill columns of three from the top down, with rows at 2, 19 and 36: each row is 13
  // pixels high plus a 4-pixel gap.
  const std::vector<int> sizes{3, 3, 1};
  // The first column starts 16 pixels right of the title; each later one starts 16 pixels after
  // the right edge of the previous column's last value.
  int expectedLeft = panel.TitleLabel()->x() + panel.TitleLabel()->width() + 16;
  for (size_t c = 0; c < panel.Columns().size(); ++c) {
    const auto& infos = panel.Columns()[c]->Infos;
    ASSERT_EQ(static_cast<int>(infos.size()), sizes[c]) << "column " << c;
    int right = 0;
    for (size_t r = 0; r < infos.size(); ++r) {
      QLabel* caption = infos[r]->CaptionLabel();
      QLabel* value = infos[r]->ValueLabel();
      EXPECT_EQ(caption->y(), std::vector<int>({2, 19, 36})[r]);
      EXPECT_EQ(value->y(), caption->y());
      EXPECT_EQ(caption->x(), expectedLeft);
      // Each value starts 4 pixels after its caption.
      EXPECT_EQ(value->x(), caption->x() + caption->width() + 4);
      right = value->x() + value->width();
    }
    expectedLeft = right + 16;
  }
}

// A panel kept at the right edge (the results of the task) covers the
// columns that would reach under it: they are hidden, not drawn below it,
// and the tool tip lists every pair; without it they all show again.
TEST(StatusPanelTest, ColumnsThatWouldGoUnderARightPanelAreHidden) {
  test::App();
  TStatusPanel panel(nullptr);
  // Sized to 600 and shown, so that isVisible reflects the layout.
  panel.resize(600, TStatusPanel::PanelHeight);
  panel.show();
  const QList<TStatusPanelInfoRecord> items = Pairs(7);
  panel.SetInfo(QStringLiteral("Title"), QStringLiteral("Description"), &items);
  ASSERT_GE(panel.Columns().size(), 2u);
  // A reserve one pixel wider than the room right of column 1 makes column 1 reach under the right
  // panel, so it and every later column hide while column 0 stays.
  const int reserve = panel.width() - panel.Columns()[1]->Right + 1;
  panel.SetRightReserve(reserve);
  EXPECT_TRUE(panel.Columns()[0]->Infos[0]->ValueLabel()->isVisible());
  for (size_t c = 1; c < panel.Columns().size(); ++c)
    for (const auto& info : panel.Columns()[c]->Infos) {
      EXPECT_FALSE(info->CaptionLabel()->isVisible()) << "column " << c;
      EXPECT_FALSE(info->ValueLabel()->isVisible()) << "column " << c;
    }
  // With columns hidden, the tool tip lists all seven pairs one per line, hence six line breaks.
  EXPECT_EQ(panel.toolTip().count(QLatin1Char('\n')), 6);
  EXPECT_TRUE(panel.toolTip().contains(QStringLiteral("Caption 6 Value number 6")));
  // A zero reserve shows every column again and clears the tool tip.
  panel.SetRightReserve(0);
  for (const auto& column : panel.Columns())
    for (const auto& info : column->Infos) EXPECT_TRUE(info->ValueLabel()->isVisible());
  EXPECT_TRUE(panel.toolTip().isEmpty());
}

TEST(StatusPanelTest, SetInfoWithoutItemsRemovesEarlierPairs) {
  test::App();
  TStatusPanel panel(nullptr);
  const QList<TStatusPanelInfoRecord> items = Pairs(4);
  panel.SetInfo(QStringLiteral("Title"), QStringLiteral("Description"), &items);
  ASSERT_FALSE(panel.Columns().empty());
  // Each pair makes one caption label with this object name and one value label.
  ASSERT_EQ(panel.findChildren<QLabel*>(QStringLiteral("lblInfoCaption")).size(), 4);
  // Null items drop the earlier pairs' columns and labels, and the new title is applied.
  panel.SetInfo(QStringLiteral("Other"), QStringLiteral("Only this"), nullptr);
  EXPECT_TRUE(panel.Columns().empty());
  EXPECT_TRUE(panel.findChildren<QLabel*>(QStringLiteral("lblInfoCaption")).isEmpty());
  EXPECT_TRUE(panel.findChildren<QLabel*>(QStringLiteral("lblInfoValue")).isEmpty());
  EXPECT_EQ(panel.TitleLabel()->text(), QStringLiteral("Other"));
}

}  // namespace
