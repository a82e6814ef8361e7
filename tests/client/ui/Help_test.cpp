// The help window over the user guide that the build puts into the
// program's Help folder: every help context the program passes opens a page
// of the guide at its own topic.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QToolButton>
#include <QTest>
#include <QWindow>

#include <cstring>

#include "DialogTestSupport.h"
#include "Help_Form.h"
#include "SkinnedApplication.h"
#include "TSkinManager_Unit.h"
#include "widgets/SkinEngine.h"
#include "WindowUtils_Unit.h"

namespace {

const QString kFolder = QStringLiteral(HELP_FOLDER);

QString Page(const char* Name) {
  QFile file(kFolder + QLatin1Char('/') + QLatin1String(Name));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class HelpWindow : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
  void TearDown() override {
    delete THelpForm::Instance();
    SetMainForm(nullptr);
  }
  static QTextBrowser* Browser(THelpForm* Form) { return Form->findChild<QTextBrowser*>(QStringLiteral("hbTopic")); }
  // A click as the window system delivers it, which a window that a modal
  // dialog blocks does not get.
  static void Click(QWidget* Widget) {
    QTest::mouseClick(Widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      Widget->mapTo(Widget->window(), Widget->rect().center()));
  }
};

// The contexts the program passes: F1 and the Help command (0), the
// credentials editor's link (1), the mailbox page's (14), the Wake-on-LAN
// pages' (385, 393), the Wake On LAN wizard page's (392) and the server
// account dialog's (461).
TEST(HelpTopics, EveryContextThatThePartsPassHasAPageWithItsAnchor) {
  std::vector<int> contexts;
  for (const THelpTopic& topic : HelpTopics()) {
    contexts.push_back(topic.Context);
    SCOPED_TRACE(topic.Context);
    const QString page = Page(topic.Page);
    ASSERT_FALSE(page.isEmpty()) << topic.Page;
    if (*topic.Anchor) {
      EXPECT_TRUE(page.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(topic.Anchor))));
    }
  }
  EXPECT_EQ(contexts, (std::vector<int>{0, 1, 14, 385, 392, 393, 461}));
  EXPECT_STREQ(FindHelpTopic(12345).Page, kHelpContentsPage);
}

TEST(HelpTopics, EveryLinkOfTheGuideLeadsToAPageOfIt) {
  for (const char* name : {"Dusklane.html", "main-window.html", "network.html", "tasks.html", "wake-on-lan.html",
                           "mac-addresses.html", "credentials.html", "email.html", "preferences.html", "server.html"}) {
    const QString page = Page(name);
    ASSERT_FALSE(page.isEmpty()) << name;
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#]+)(?:#([^\"]+))?\""));
    for (auto it = link.globalMatch(page); it.hasNext();) {
      const auto match = it.next();
      const QString target = Page(match.captured(1).toLatin1().constData());
      EXPECT_FALSE(target.isEmpty()) << name << " -> " << match.captured(1).toStdString();
      if (!match.captured(2).isEmpty()) {
        EXPECT_TRUE(target.contains(QStringLiteral("name=\"%1\"").arg(match.captured(2))))
            << name << " -> " << match.captured(0).toStdString();
      }
    }
  }
}

TEST_F(HelpWindow, OpensAtTheTopicOfItsContextAndTheContentsButtonGoesHome) {
  THelpForm* form = THelpForm::ShowTopic(kFolder, 392);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Wake On LAN setup and requirements - Dusklane Help"));
  EXPECT_EQ(Browser(form)->source().fileName(), QStringLiteral("wake-on-lan.html"));
  EXPECT_EQ(Browser(form)->source().fragment(), QStringLiteral("requirements"));
  EXPECT_TRUE(Browser(form)->toPlainText().contains(QStringLiteral("Packet transmission methods")));

  // A second call reuses the one window.
  EXPECT_EQ(THelpForm::ShowTopic(kFolder, 461), form);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("The server's account - Dusklane Help"));
  EXPECT_EQ(Browser(form)->source().fileName(), QStringLiteral("server.html"));

  form->findChild<QToolButton*>(QStringLiteral("btnContents"))->click();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Contents - Dusklane Help"));
  EXPECT_EQ(Browser(form)->source().fileName(), QStringLiteral("Dusklane.html"));
  auto* back = form->findChild<QToolButton*>(QStringLiteral("btnBack"));
  ASSERT_TRUE(back->isEnabled());
  back->click();
  EXPECT_EQ(Browser(form)->source().fileName(), QStringLiteral("server.html"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("The control server - Dusklane Help"));
}

// Opened from a modal dialog (F1 and the dialogs' help links): the help
// window stands over that dialog and takes clicks while it runs; the dialog
// closed, it stays open, over the main window again.
TEST_F(HelpWindow, OpenedFromAModalDialogItTakesInputWhileTheDialogRuns) {
  QWidget main;
  main.setObjectName(QStringLiteral("main"));
  main.show();
  SetMainForm(&main);
  THelpForm* form = nullptr;
  QString clicked;
  QWindow* over = nullptr;
  {
    QDialog dialog(&main);
    test::OnModal act([&](QWidget*) {
      form = THelpForm::ShowTopic(kFolder, 392);
      EXPECT_TRUE(form->isVisible());
      over = form->windowHandle()->transientParent();
      Click(form->findChild<QToolButton*>(QStringLiteral("btnContents")));
      clicked = form->windowTitle();
      dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(over, dialog.windowHandle());
  }
  EXPECT_EQ(clicked, QStringLiteral("Contents - Dusklane Help"));
  ASSERT_EQ(THelpForm::Instance(), form);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->windowHandle()->transientParent() == main.windowHandle(); }, 5000));
  EXPECT_TRUE(form->isVisible());
  Click(form->findChild<QToolButton*>(QStringLiteral("btnBack")));
  EXPECT_EQ(Browser(form)->source().fileName(), QStringLiteral("wake-on-lan.html"));
}

// Under every skin, light, of a dark frame and light content, and of dark
// content, every text of every page of the guide stands out from what it
// is drawn on (the page, a table's cell, a block) by 4.5:1 or more; a skin
// changed while the help is open reaches the page shown.
TEST_F(HelpWindow, EveryTextOfTheGuideReadsUnderEverySkin) {
  test::SkinnedApplication skinned(DUSKLANE_BIN_DIR);
  // Every text of the page shown against what it stands on; the number of
  // texts.
  const auto read = [](QTextBrowser* Browser, const char* Name) {
    QTextDocument* document = Browser->document();
    const QBrush page = document->rootFrame()->frameFormat().background();
    const QColor ground = page.style() != Qt::NoBrush ? page.color() : Browser->palette().color(QPalette::Base);
    int texts = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      QColor behind = ground;
      QTextCursor cursor(block);
      if (QTextTable* table = cursor.currentTable()) {
        const QBrush cell = table->cellAt(cursor).format().background();
        if (cell.style() != Qt::NoBrush) behind = cell.color();
      }
      if (block.blockFormat().background().style() != Qt::NoBrush) behind = block.blockFormat().background().color();
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.text().trimmed().isEmpty()) continue;
        const QTextCharFormat format = fragment.charFormat();
        const QColor back = format.background().style() != Qt::NoBrush ? format.background().color() : behind;
        const QColor text =
            format.foreground().style() != Qt::NoBrush ? format.foreground().color() : Browser->palette().color(QPalette::Text);
        ++texts;
        EXPECT_GE(SkinContrastRatio(text, back), 4.5)
            << Name << ": \"" << fragment.text().left(40).toStdString() << "\" " << text.name().toStdString() << " on "
            << back.name().toStdString();
      }
    }
    return texts;
  };
  for (const char* skin : {"Office2010Blue", "Office2010Black", "Black", "Darkroom", "Office2010Blue", "Darkroom"}) {
    SCOPED_TRACE(skin);
    // The window open across the change, and one opened under the skin.
    QTextBrowser* browser = Browser(THelpForm::ShowTopic(kFolder, 0));
    ASSERT_TRUE(SkinManager()->GetActiveSkinName() == skin || SkinManager()->SetActiveSkin(skin));
    QCoreApplication::processEvents();
    EXPECT_GT(read(browser, "Dusklane.html, open"), 10);
    delete THelpForm::Instance();
    browser = Browser(THelpForm::ShowTopic(kFolder, 0));
    for (const char* name : {"Dusklane.html", "main-window.html", "network.html", "tasks.html", "wake-on-lan.html",
                             "mac-addresses.html", "credentials.html", "email.html", "preferences.html",
                             "server.html"}) {
      browser->setSource(QUrl::fromLocalFile(kFolder + QLatin1Char('/') + name));
      EXPECT_GT(read(browser, name), 10) << name;
    }
  }
}

}  // namespace
