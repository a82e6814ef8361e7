// The small summary of a task's last run that the schedule views show: an
// optional picture, the task's caption, "Last Results: processed N
// Machine(s) " and one column per outcome (successful, warnings, errors,
// cancelled). Every text is shown as plain text.
#pragma once

#include <QFrame>

#include <memory>
#include <vector>

class QLabel;
class TImageList;
class TStatusPanelGroup;

class TShutdownResultsPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int PanelHeight = 56;
  static constexpr int MinimumWidth = 335;

  // The image list (not owned) may be null: no picture is then shown.
  TShutdownResultsPanel(QWidget* Owner, TImageList* ImageList);
  ~TShutdownResultsPanel() override;

  // An image index below 0 shows no picture. With no machines the line of
  // the last run and the counts are hidden and the width is kept.
  void ShowResults(int ImageIndex, const QString& Caption, int MachinesCount, int ErrorsCount, int WarningsCount,
                   int CancelCount);

  QLabel* Image() const { return FImage; }
  QLabel* CaptionLabel() const { return FCaption; }
  QLabel* LastResultsLabel() const { return FLastResults; }
  const std::vector<std::unique_ptr<TStatusPanelGroup>>& Columns() const { return FColumns; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TImageList* FImageList;
  QLabel* FImage;
  QLabel* FCaption;
  QLabel* FLastResults;
  std::vector<std::unique_ptr<TStatusPanelGroup>> FColumns;
};
