/*
 * Lays out the last-run summary panel with fixed geometry. It holds a picture at the left, the
 * caption and the last-results line stacked from the top, and one outcome column per count built
 * from the status panel's info and group types. ShowResults rebuilds the texts, positions and
 * columns on each call, discarding the previous columns first.
 */
#include "TShutdownResultsPanel_Unit.h"

#include <QLabel>

#include <algorithm>

#include "TStatusPanel_Unit.h"
#include "widgets/ImageList.h"

namespace {

constexpr int kImageLeft = 8;
constexpr int kImageTop = 4;
constexpr int kImageSize = 24;
constexpr int kLabelsTop = 2;
constexpr int kColumnGap = 16;

// Word wrap is off so that the label's measured width is its single line of text, which FitLabel
// relies on.
QLabel* LineLabel(QWidget* Parent, const QString& Name) {
  QLabel* label = PlainLabel(Parent, Name);
  label->setWordWrap(false);
  return label;
}

// Auto size: the label fits its one line of text.
void FitLabel(QLabel* Label, int Left, int Top) {
  // The height is one line of the label's font, and for these unwrapped labels the width is the
  // full text width.
  const int height = GetLabelTextHeight(Label);
  Label->setGeometry(Left, Top, GetLabelTextWidth(Label), height);
}

}  // namespace

TShutdownResultsPanel::TShutdownResultsPanel(QWidget* Owner, TImageList* ImageList)
    : QFrame(Owner), FImageList(ImageList) {
  setObjectName(QStringLiteral("ShutdownResultsPanel"));
  setFrameShape(QFrame::NoFrame);
  // It lies over the right of the status panel: the lines there must not
  // show through it.
  setAutoFillBackground(true);
  setFixedHeight(PanelHeight);
  resize(MinimumWidth, PanelHeight);
  FImage = new QLabel(this);
  FImage->setObjectName(QStringLiteral("imgResults"));
  FImage->setGeometry(kImageLeft, kImageTop, kImageSize, kImageSize);
  FImage->setAttribute(Qt::WA_TranslucentBackground);
  FImage->hide();
  FCaption = LineLabel(this, QStringLiteral("lblCaption"));
  FLastResults = LineLabel(this, QStringLiteral("lblLastResults"));
  FitLabel(FCaption, kImageLeft, kLabelsTop);
  // Placed just below the caption's bottom edge; both labels start at the left margin until
  // ShowResults moves them past a picture.
  FitLabel(FLastResults, kImageLeft, FCaption->geometry().bottom() + 1);
}

TShutdownResultsPanel::~TShutdownResultsPanel() = default;

void TShutdownResultsPanel::ShowResults(int ImageIndex, const QString& Caption, int MachinesCount, int ErrorsCount,
                                        int WarningsCount, int CancelCount) {
  // A picture shows only when there is an image list and the index is within its range; otherwise
  // the texts start at the left margin instead of at 40.
  const bool picture = FImageList && ImageIndex >= 0 && ImageIndex < FImageList->Count();
  if (picture) FImage->setPixmap(QPixmap::fromImage(FImageList->GetImage(ImageIndex)));
  FImage->setVisible(picture);
  const int left = picture ? 40 : kImageLeft;

  FCaption->setText(Caption);
  FitLabel(FCaption, left, kLabelsTop);
  const bool lastRun = MachinesCount > 0;
  FLastResults->setText(lastRun ? QStringLiteral("Last Results: processed %1 Machine%2 ")
                                      .arg(MachinesCount)
                                      .arg(MachinesCount == 1 ? QString() : QStringLiteral("s"))
                                : QString());
  FitLabel(FLastResults, left, FCaption->geometry().bottom() + 1);
  FLastResults->setVisible(lastRun);

  FColumns.clear();
  if (!lastRun) return;
  const int top = FLastResults->geometry().bottom() + 1;
  // Successful is what remains of the machines after the other three counts; for example, 10
  // machines with 2 errors, 1 warning and 0 cancelled gives 7.
  const QList<TStatusPanelInfoRecord> pairs{
      {QStringLiteral("Successful:"), QString::number(MachinesCount - ErrorsCount - WarningsCount - CancelCount)},
      {QStringLiteral("Warnings:"), QString::number(WarningsCount)},
      {QStringLiteral("Errors:"), QString::number(ErrorsCount)},
      {QStringLiteral("Cancel:"), QString::number(CancelCount)}};
  // Each column starts kColumnGap past the previous column's right edge. The panel then widens to
  // the last right edge plus a gap, but never below MinimumWidth.
  int edge = left;
  int end = left;
  for (const TStatusPanelInfoRecord& pair : pairs) {
    auto column = std::make_unique<TStatusPanelGroup>();
    column->Infos.push_back(std::make_unique<TStatusPanelInfo>(this, pair));
    column->Infos.back()->SetTop(top);
    end = column->Arrange(edge);
    edge = end + kColumnGap;
    FColumns.push_back(std::move(column));
  }
  resize(std::max(MinimumWidth, end + kColumnGap), PanelHeight);
}

void TShutdownResultsPanel::paintEvent(QPaintEvent* Event) {
  QFrame::paintEvent(Event);
  PaintSkinContent(this, contentsRect());
}
