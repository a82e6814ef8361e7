// Screenshots of the Layouts page (three stored layouts, the active one
// gray, a second one selected) and of "Create New Layout" refusing a name
// that equals an existing one but for the blanks around it, on the X
// display it is given (tests/client/screenshots.sh starts a virtual one).
//   client_layouts_screenshots <output folder>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

#include "DialogTestSupport.h"
#include "EnterLayout_Form.h"
#include "LayoutsTestSupport.h"
#include "ScreenshotSupport.h"
#include "TPrefGroupApplicationLayoutsUI_Frame.h"
#include "TPrefPageApplicationLayouts_Unit.h"

int main(int argc, char** argv) {
  using namespace layouttest;
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_layouts_screenshots <output folder>\n");
    return 2;
  }
  QApplication application(argc, argv);
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  RegisterClientClasses();
  COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE));
  RegisterLogManagerClass<TRecordingLog>();
  bool ok = true;
  {
    test::ScopedMachineRoot machine;
    auto* app = CreateApplication<TDusklaneApplication>();
    if (!app->Initialize()) return 1;
    TFakeWindow window;
    Window = &window;
    window.Build();
    app->SetLayoutRecordClass(LayoutRecordClass<TTestLayoutRecord>());
    TBaseLayoutManager* layouts = app->GetLayoutManager();
    layouts->Initialize(nullptr);
    layouts->CopyLayout(QStringLiteral("Evening Shift"), QStringLiteral("My Layout"));
    layouts->CopyLayout(QStringLiteral("Night Shift"), QStringLiteral("My Layout"));
    {
      std::unique_ptr<TBasePreferencePageFrame> page(CreatePreferencePage<TPrefPageApplicationLayouts>(nullptr));
      page->resize(560, 420);
      page->LoadGroups();
      page->BeforeShow();
      auto* frame = page->findChild<TPrefGroupApplicationLayoutsUIFrame*>();
      frame->TreeList()->setCurrentItem(frame->TreeList()->topLevelItem(1));
      page->show();
      ok = shots::ShootScreen(page.get(), folder + QStringLiteral("/client-preferences-layouts.png")) && ok;

      QString base = QStringLiteral("My Layout");
      QString name = QStringLiteral(" My Layout ");
      test::OnModal shoot([&](QWidget* Dialog) {
        // Typed over, so that the header tells why OK stays disabled.
        static_cast<TEnterLayoutForm*>(Dialog)->edLayoutName->setText(QStringLiteral(" My Layout  "));
        ok = shots::ShootScreen(Dialog, folder + QStringLiteral("/client-create-new-layout.png")) && ok;
        Dialog->close();
      });
      TEnterLayoutForm::AskLayoutName(page.get(), layouts->LayoutNames(), base, name);
    }
    Window = nullptr;
    FreeApplication();
  }
  return ok ? 0 : 1;
}
