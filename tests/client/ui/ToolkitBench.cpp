// toolkit-bench: how long the client toolkit's heavy steps take, each line
// with its goal. Runs offscreen unless a platform is named.
//   toolkit-bench
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Images_DataModule.h"
#include "SkinnedApplication.h"
#include "TBaseDecoratedDialog_Form.h"
#include "widgets/UiAutomation.h"

namespace {

bool Report(const char* What, double Milliseconds, double GoalMilliseconds) {
  bool Met = Milliseconds <= GoalMilliseconds;
  std::printf("%-52s %8.1f ms   goal %6.0f ms   %s\n", What, Milliseconds, GoalMilliseconds, Met ? "met" : "MISSED");
  return Met;
}

// The median of Runs timings of Step.
template <typename TStep>
double MedianMilliseconds(int Runs, TStep Step) {
  std::vector<double> Times;
  for (int Run = 0; Run < Runs; ++Run) {
    QElapsedTimer Timer;
    Timer.start();
    Step(Run);
    Times.push_back(Timer.nsecsElapsed() / 1e6);
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

// Making the images module: every list filled from the program's pictures.
bool ImagesModule() {
  double Time = MedianMilliseconds(5, [](int) {
    CreateImagesDM();
    FreeImagesDM();
  });
  return Report("creating the images module", Time, 150);
}

class TBenchDialog : public TBaseDecoratedDialogForm {
 protected:
  void GetDialogDescription(QString& Text) override { Text = "A dialog that listens to theme changes."; }
  void GetDialogTitle(QString& Text) override { Text = "Listening Dialog"; }
  void GetDialogLogo(QString& ResName) override { ResName = "PRODUCT_LOGO_48"; }
};

// A theme switch while 200 decorated dialogs are open, each header
// listening; the time includes the repaint of every dialog.
bool ThemeSwitch() {
  test::SkinnedApplication Skinned(DUSKLANE_BIN_DIR);
  std::vector<std::unique_ptr<TBenchDialog>> Dialogs;
  for (int Index = 0; Index < 200; ++Index) {
    Dialogs.push_back(std::make_unique<TBenchDialog>());
    Dialogs.back()->show();
  }
  QCoreApplication::processEvents();
  const QString Themes[] = {QStringLiteral("Darkroom"), QStringLiteral("Office2010Blue")};
  double Time = MedianMilliseconds(6, [&](int Run) {
    SkinManager()->SetActiveSkin(Themes[Run % 2]);
    for (auto& Dialog : Dialogs) Dialog->repaint();
    QCoreApplication::processEvents();
  });
  return Report("theme switch with 200 listening dialogs", Time, 250);
}

// The automation channel's state of a window with 2,000 controls and a tree
// of 100,000 rows (the state carries the first 500).
bool AutomationState() {
  QWidget Window;
  Window.setObjectName("BenchWindow");
  auto* Layout = new QGridLayout(&Window);
  for (int Index = 0; Index < 2000; ++Index) {
    QWidget* Control;
    switch (Index % 3) {
      case 0:
        Control = new QLineEdit(QStringLiteral("Value %1").arg(Index));
        break;
      case 1:
        Control = new QCheckBox(QStringLiteral("Option %1").arg(Index));
        break;
      default:
        Control = new QLabel(QStringLiteral("Label %1").arg(Index));
        break;
    }
    Control->setObjectName(QStringLiteral("control%1").arg(Index));
    Layout->addWidget(Control, Index / 40, Index % 40);
  }
  QStandardItemModel Model(100000, 3);
  for (int Row = 0; Row < Model.rowCount(); ++Row)
    for (int Column = 0; Column < 3; ++Column)
      Model.setItem(Row, Column, new QStandardItem(QStringLiteral("Machine %1 / %2").arg(Row).arg(Column)));
  auto* View = new QTreeView;
  View->setObjectName("tvMachines");
  View->setModel(&Model);
  Layout->addWidget(View, 50, 0, 1, 40);
  Window.show();
  QCoreApplication::processEvents();
  QByteArray State;
  double Time = MedianMilliseconds(7, [&](int) { State = SerializeUiAutomationState(); });
  bool Met = Report("automation state of 2,000 widgets and 100,000 rows", Time, 15);
  double Kilobytes = State.size() / 1024.0;
  std::printf("%-52s %8.1f KB   goal %6d KB   %s\n", "  its size", Kilobytes, 1024, Kilobytes <= 1024 ? "met" : "MISSED");
  return Met && Kilobytes <= 1024;
}

}  // namespace

QtMessageHandler PreviousHandler = nullptr;

// The offscreen platform warns at every size-constraint change of a window.
void QuietOffscreen(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (PreviousHandler != nullptr)
    PreviousHandler(Type, Context, Message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(Message));
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  PreviousHandler = qInstallMessageHandler(QuietOffscreen);
  QApplication Application(argc, argv);
  bool Met = ImagesModule();
  Met = ThemeSwitch() && Met;
  Met = AutomationState() && Met;
  return Met ? 0 : 1;
}
