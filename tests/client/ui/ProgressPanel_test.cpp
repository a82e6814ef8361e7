// The progress panel on the shared progress manager: local commands
// register their monitors, each tick of the manager hands the changes to the
// panel, and the panel cancels through the monitors and the provider.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>

#include "DialogTestSupport.h"
#include "TAbstractCommand_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TProgressManager_Unit.h"
#include "widgets/VirtualTreeList.h"

namespace {

// A minimal command that reports success. These tests never execute it; they drive progress
// through SetProgress and the manager's ticks.
class TStepCommand : public TAbstractCommand {
 public:
  using TAbstractCommand::TAbstractCommand;
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override { return CmdResultSuccess; }
};

// The tree's lines as "[title|progress|description [sub-steps]]"; a "+"
// marks an open line.
QString Lines(const TOperationsProgressFrame& Frame, const QModelIndex& Parent = QModelIndex()) {
  // The walk recurses into each node's children. The "+" comes right after a line's own text and
  // before its bracketed children. For example, an open Shutdown line with one step reads
  // "[Shutdown|p|t+[PC1|40|Connecting]]".
  TcxVirtualTreeList* tree = Frame.Tree();
  QString out = QStringLiteral("[");
  const QModelIndexList nodes = tree->NodeChildren(Parent);
  for (int i = 0; i < nodes.size(); ++i) {
    const QModelIndex node = nodes[i];
    if (i) out += QLatin1Char(' ');
    out += QStringLiteral("%1|%2|%3").arg(tree->NodeValue(node, 0).toString(), tree->NodeValue(node, 1).toString(),
                                          tree->NodeValue(node, 2).toString());
    if (tree->isExpanded(node)) out += QLatin1Char('+');
    if (!tree->NodeChildren(node).isEmpty()) out += Lines(Frame, node);
  }
  return out + QLatin1Char(']');
}

// Frame is a member, so it is constructed with the fixture before SetUp runs.
class ProgressPanel : public ::testing::Test {
 protected:
  // The widgets below are members: the application comes first.
  static void SetUpTestSuite() { test::App(); }
  void SetUp() override {
    test::App();
    Manager = TProgressManager::CreateProgressManager();
    Scope = Manager->FindScope(QStringLiteral("Default"));
    Frame.resize(700, 300);
    Frame.show();
    // The frame is shown and exposed before the provider is attached, so the visibility checks in
    // the tests reflect a window that is actually on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    Frame.AttachProgressProvider(Scope);
  }
  void TearDown() override {
    // Detaching comes first, so the frame lets go of the scope before the manager it came from is
    // freed.
    Frame.DetachProgressProvider();
    // Frees the manager first: it releases the monitors the commands wait for.
    TProgressManager::FreeProgressManager();
  }

  // A command with sub-steps, its monitors registered as running commands
  // register theirs.
  TStepCommand* Command(const QString& Name, const QStringList& Steps) {
    auto* command = new TStepCommand(Name);
    // Commands keeps the top-level commands alive for the whole test and lets the cancel test walk
    // all of them at the end.
    Commands.emplace_back(command);
    Manager->RegisterMonitor(command->GetProgressMonitor());
    for (const QString& step : Steps) AddStep(command, step);
    return command;
  }
  TStepCommand* AddStep(TStepCommand* Command, const QString& Name) {
    auto* step = new TStepCommand(Name);
    Command->AddSubCommand(step);
    Manager->RegisterMonitor(step->GetProgressMonitor());
    return step;
  }
  // OnTimer is called directly, so changes reach the panel only at the points each test chooses.
  void Tick() { Manager->OnTimer(); }
  // The node is found through the record whose monitor is the command's own. With no such record,
  // the result is an invalid index.
  QModelIndex NodeOf(TAbstractCommand* Command) const {
    for (const auto& record : Frame.Records())
      if (record->Monitor == Command->GetProgressMonitor()) return Frame.Tree()->NodeOfRecord(record.get());
    return {};
  }

  TProgressManager* Manager = nullptr;
  TProgressScope* Scope = nullptr;
  std::vector<std::unique_ptr<TStepCommand>> Commands;
  TOperationsProgressFrame Frame;
};

TEST_F(ProgressPanel, IdleShowsOnlyTheNoTasksText) {
  EXPECT_TRUE(Frame.NoRunningTasksLabel()->isVisible());
  EXPECT_EQ(Frame.NoRunningTasksLabel()->text(), QStringLiteral("There are no running tasks to display"));
  EXPECT_FALSE(Frame.Tree()->isVisible());
  EXPECT_FALSE(Frame.CancelAllAction()->isEnabled());
  EXPECT_EQ(Frame.CancelAllAction()->text(), QStringLiteral("Cancell All"));
  EXPECT_EQ(Frame.CancelAllAction()->toolTip(), QStringLiteral("Cancel All"));
}

TEST_F(ProgressPanel, ACommandWithTwoStepsShowsALinePerMonitor) {
  TStepCommand* command = Command(QStringLiteral("Shutdown"), {});
  // Progress set before the first tick is what makes the line, the tree and Cancel All appear on
  // that tick.
  command->SetProgress(QStringLiteral("Starting"), 0);
  Tick();
  ASSERT_TRUE(Frame.Tree()->isVisible());
  EXPECT_FALSE(Frame.NoRunningTasksLabel()->isVisible());
  EXPECT_TRUE(Frame.CancelAllAction()->isEnabled());

  TStepCommand* first = AddStep(command, QStringLiteral("PC1"));
  TStepCommand* second = AddStep(command, QStringLiteral("PC2"));
  first->SetProgress(QStringLiteral("Connecting"), 40.9);
  second->SetProgress(QStringLiteral("Waiting"), 5.5);
  Tick();
  // The top line opens for its sub-steps; percentages are cut to whole ones.
  // The top line shows what its own monitor reports for its steps.
  const QString top = QStringLiteral("Shutdown|%1|%2").arg(int(command->GetProgressMonitor()->GetPercent()))
                          .arg(command->GetProgressMonitor()->GetText());
  // 40.9 shows as 40 and 5.5 as 5: the fraction is dropped, not rounded.
  EXPECT_EQ(Lines(Frame), QStringLiteral("[%1+[PC1|40|Connecting PC2|5|Waiting]]").arg(top));
  EXPECT_EQ(Frame.Tree()->NodeImageIndex(NodeOf(command)), TOperationsProgressFrame::imgOperation);
  EXPECT_EQ(Frame.Tree()->NodeImageIndex(NodeOf(first)), TOperationsProgressFrame::imgSubStep);

  second->SetProgress(QStringLiteral("Done here"), 100);
  Tick();
  EXPECT_EQ(Frame.Tree()->NodeValue(NodeOf(second), 2).toString(), QStringLiteral("Done here"));
  EXPECT_EQ(Frame.Tree()->NodeValue(NodeOf(second), 1).toInt(), 100);
}

TEST_F(ProgressPanel, AStepUnderACollapsedLineStaysHiddenAndUnderAnOpenOneShows) {
  TStepCommand* command = Command(QStringLiteral("Reboot"), {QStringLiteral("PC1")});
  Tick();
  const QModelIndex top = NodeOf(command);
  ASSERT_TRUE(Frame.Tree()->isExpanded(top));
  // A line the user collapsed stays collapsed when a new step arrives, though the step is still
  // added under it.
  Frame.Tree()->collapse(top);
  AddStep(command, QStringLiteral("PC2"));
  Tick();
  EXPECT_FALSE(Frame.Tree()->isExpanded(NodeOf(command)));
  EXPECT_EQ(Frame.Tree()->NodeChildren(NodeOf(command)).size(), 2);

  Frame.Tree()->expand(NodeOf(command));
  Frame.Tree()->collapse(NodeOf(command));
  // After expand, collapse and expand again, the line is open, and it stays open when PC3 arrives:
  // the last state chosen is kept.
  Frame.Tree()->expand(NodeOf(command));
  AddStep(command, QStringLiteral("PC3"));
  Tick();
  EXPECT_TRUE(Frame.Tree()->isExpanded(NodeOf(command)));
}

TEST_F(ProgressPanel, CancelCellCancelsItsMonitorAtOnceAndCancelAllCancelsTheRest) {
  TStepCommand* command = Command(QStringLiteral("Shutdown"), {QStringLiteral("PC1"), QStringLiteral("PC2")});
  TStepCommand* other = Command(QStringLiteral("Wake Up"), {});
  Tick();

  // The line of PC1: a click in its cancel cell.
  TProgressRecord* record = nullptr;
  for (const auto& r : Frame.Records())
    if (r->Title == QStringLiteral("PC1")) record = r.get();
  const QModelIndex cell = Frame.Tree()->NodeOfRecord(record).siblingAtColumn(Frame.CancelColumn()->ItemIndex());
  // The click lands at the centre of PC1's cell in the cancel column.
  QTest::mouseClick(Frame.Tree()->viewport(), Qt::LeftButton, {}, Frame.Tree()->visualRect(cell).center());
  // The text column (2) and the cancel column change at once, without a tick, and only PC1's
  // monitor is cancelled, not its command or the other command.
  EXPECT_EQ(Frame.Tree()->NodeValue(cell, 2).toString(), QStringLiteral("Cancelling..."));
  EXPECT_EQ(Frame.Tree()->NodeValue(cell, Frame.CancelColumn()->ItemIndex()).toInt(),
            TOperationsProgressFrame::imgCancelling);
  EXPECT_TRUE(record->Monitor->IsCanceled());
  EXPECT_FALSE(command->IsCanceled());
  EXPECT_FALSE(other->IsCanceled());

  Frame.CancelAllAction()->trigger();
  EXPECT_TRUE(command->IsCanceled());
  EXPECT_TRUE(other->IsCanceled());
  // The other command's line is checked only after a tick.
  Tick();
  EXPECT_EQ(Frame.Tree()->NodeValue(NodeOf(other), 2).toString(), QStringLiteral("Cancelling..."));

  // The commands end: with the last monitor gone the empty text returns.
  for (const auto& c : Commands) {
    // Each step's monitor is reached through the record of its child node, and the command's own
    // monitor is unregistered last.
    for (const QModelIndex& step : Frame.Tree()->NodeChildren(NodeOf(c.get())))
      Manager->UnregisterMonitor(static_cast<TProgressRecord*>(Frame.Tree()->NodeRecord(step))->Monitor);
    Manager->UnregisterMonitor(c->GetProgressMonitor());
  }
  Tick();
  EXPECT_TRUE(Frame.Records().empty());
  EXPECT_TRUE(Frame.NoRunningTasksLabel()->isVisible());
  EXPECT_FALSE(Frame.Tree()->isVisible());
  EXPECT_FALSE(Frame.CancelAllAction()->isEnabled());
}

TEST_F(ProgressPanel, ARemovedLineTakesNoOtherWithItAndStepsOfARemovedCommandMoveUp) {
  TStepCommand* command = Command(QStringLiteral("Shutdown"), {QStringLiteral("PC1")});
  Command(QStringLiteral("Wake Up"), {});
  Tick();
  // Removing Shutdown's monitor leaves two records: PC1 becomes a top-level line, ahead of Wake
  // Up, and Wake Up's line stays.
  Manager->UnregisterMonitor(command->GetProgressMonitor());
  Tick();
  EXPECT_EQ(Frame.Records().size(), 2u);
  QStringList top;
  for (const QModelIndex& node : Frame.Tree()->NodeChildren(QModelIndex())) top.append(Frame.Tree()->NodeValue(node, 0).toString());
  EXPECT_EQ(top, (QStringList{QStringLiteral("PC1"), QStringLiteral("Wake Up")}));
}

}  // namespace
