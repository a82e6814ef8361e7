// Text from outside (monitor captions and texts, status values) is shown as
// it stands: never read as rich text, and an "&" never becomes a mnemonic.
#include <gtest/gtest.h>

#include <QLabel>

#include "DialogTestSupport.h"
#include "GraphicUtils_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TStatusPanel_Unit.h"
#include "widgets/VirtualTreeList.h"

namespace {

// This minimal concrete command is used only for its progress monitor, and executing it always
// reports success.
class TStepCommand : public TAbstractCommand {
 public:
  using TAbstractCommand::TAbstractCommand;
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override { return CmdResultSuccess; }
};

// The string has markup tags, a bare "&" that could become a mnemonic, and an entity, so any
// rich-text reading or mnemonic handling would change what is shown.
const QString kMarkup = QStringLiteral("<b>R&D</b> &amp; <i>lab</i>");

TEST(PlainText, OutsideTextShowsAsItStandsInLabelsAndCells) {
  test::App();
  TStatusPanel panel(nullptr);
  const QList<TStatusPanelInfoRecord> items{{QStringLiteral("Group:"), kMarkup}};
  panel.SetInfo(kMarkup, kMarkup, &items);
  for (QLabel* label : panel.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // A buddy would mean the "&" had been taken as a mnemonic.
    EXPECT_EQ(label->buddy(), nullptr);
  }
  QLabel* value = panel.findChild<QLabel*>(QStringLiteral("lblInfoValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text(), kMarkup);
  // Sized for the markup's characters, not for a shorter rendered text.
  EXPECT_EQ(value->width(), GetTextWidth(value->font(), kMarkup));

  // Order matters here. The monitor is registered, the progress is set, the frame is attached, and
  // then OnTimer brings the progress into the frame. The frame is detached before the manager is
  // freed.
  TProgressManager* manager = TProgressManager::CreateProgressManager();
  {
    TStepCommand command(kMarkup);
    manager->RegisterMonitor(command.GetProgressMonitor());
    command.SetProgress(kMarkup, 10);
    TOperationsProgressFrame frame;
    frame.AttachProgressProvider(manager->FindScope(QStringLiteral("Default")));
    manager->OnTimer();
    const QModelIndex node = frame.Tree()->NodeChildren(QModelIndex()).value(0);
    EXPECT_EQ(node.data(Qt::DisplayRole).toString(), kMarkup);
    EXPECT_EQ(node.siblingAtColumn(2).data(Qt::DisplayRole).toString(), kMarkup);
    frame.DetachProgressProvider();
    TProgressManager::FreeProgressManager();
  }
}

}  // namespace
