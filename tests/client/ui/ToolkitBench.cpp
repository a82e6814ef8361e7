// toolkit-bench: how long the client toolkit's heavy steps take, each line
// with its goal. Runs offscreen unless a platform is named.
//   toolkit-bench
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Images_DataModule.h"
#include "SkinnedApplication.h"
#include "TBaseDecoratedDialog_Form.h"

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
  return Met ? 0 : 1;
}
