// The information strip under a schedule view: an icon, a title, a
// description below it and, to their right, caption/value pairs in columns
// that fill from the top down and wrap into a new column when the strip's
// height is used up. Every text is shown as plain text.
#pragma once

#include <QFrame>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class TImageList;
class TStatusPanel;

struct TStatusPanelInfoRecord {
  QString Caption;
  QString Value;
};

// The two labels of one pair; owns them.
class TStatusPanelInfo {
 public:
  TStatusPanelInfo(QWidget* Panel, const TStatusPanelInfoRecord& Record);
  ~TStatusPanelInfo();
  TStatusPanelInfo(const TStatusPanelInfo&) = delete;
  TStatusPanelInfo& operator=(const TStatusPanelInfo&) = delete;

  QLabel* CaptionLabel() const { return FCaption; }
  QLabel* ValueLabel() const { return FValue; }
  // The larger of the two labels' line heights.
  int Height() const { return FHeight; }
  int Row = 0;
  void SetTop(int Top);

 private:
  QWidget* FPanel;
  QLabel* FCaption;
  QLabel* FValue;
  int FHeight;
};

// One column of pairs.
class TStatusPanelGroup {
 public:
  std::vector<std::unique_ptr<TStatusPanelInfo>> Infos;
  // Lays the pairs out from Left and answers the column's right edge.
  int Arrange(int Left);
  int Right = 0;  // as Arrange answered it
};

class TStatusPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int PanelHeight = 56;

  // The image list (not owned) may be null: the icon is then hidden.
  explicit TStatusPanel(QWidget* Owner, TImageList* ImageList = nullptr);
  ~TStatusPanel() override;

  // Items null or empty shows only title and description.
  void SetInfo(const QString& Title, const QString& Description, const QList<TStatusPanelInfoRecord>* Items);
  void SetImageIndex(int Index);
  void ClearInfo();

  QLabel* Icon() const { return FIcon; }
  QLabel* TitleLabel() const { return FTitle; }
  QLabel* DescriptionLabel() const { return FDescription; }
  const std::vector<std::unique_ptr<TStatusPanelGroup>>& Columns() const { return FColumns; }

  // Pixels at the right edge that a panel of the owner covers (0: none). A
  // column of pairs that would reach under it is hidden rather than drawn
  // below it; the panel's tool tip then lists every pair.
  void SetRightReserve(int Pixels);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void ArrangeInfo(std::vector<std::unique_ptr<TStatusPanelInfo>> Infos, int Left);
  void PlaceLabels();
  void FitColumns();

  QLabel* FBackground;
  QLabel* FIcon;
  QLabel* FTitle;
  QLabel* FDescription;
  TImageList* FImageList;
  std::vector<std::unique_ptr<TStatusPanelGroup>> FColumns;
  int FRightReserve = 0;
};

// A label of plain text on a transparent background.
QLabel* PlainLabel(QWidget* Parent, const QString& Name);
// Fills Area of Widget with the active theme's content colour (nothing
// without a theme); for a paint event.
void PaintSkinContent(QWidget* Widget, const QRect& Area);
// The height of the text "A" word-wrapped at width 100 in the label's font.
int GetLabelTextHeight(const QLabel* Label);
// The one-line width of the caption of a label that does not wrap; for a
// wrapping label the width at which its caption fits its height.
int GetLabelTextWidth(const QLabel* Label);
