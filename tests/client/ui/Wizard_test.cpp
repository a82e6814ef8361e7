// The wizard form and the runnable that shows it: navigation, the buttons
// each page allows, the styles, closing, the first page's validation, and
// the runnable's worker-thread side.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

#include "DialogTestSupport.h"
#include "ShowHelp_Unit.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TShowWizardRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestWizard.h"
#include "WindowUtils_Unit.h"
#include "Wizard_Form.h"
#include "widgets/ModalResult.h"

namespace {

using test::TestWizardController;
using test::WizardOptions;

struct Shown {
  std::unique_ptr<TWizardForm> form;
  TestWizardController* controller;
};

// The form shown (not modal) with its first page activated.
Shown ShowWizard(WizardOptions Options = {}, QStringList* Log = nullptr) {
  test::App();
  auto controller = std::make_unique<TestWizardController>(Options, Log);
  TestWizardController* raw = controller.get();
  auto form = std::make_unique<TWizardForm>(QStringLiteral("Test Wizard"), std::move(controller));
  form->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->CurrentPage != nullptr; }, 5000));
  return {std::move(form), raw};
}

TEST(WizardForm, LaysOutTheClientAreaAndTheFourButtons) {
  auto [form, wizard] = ShowWizard();
  EXPECT_EQ(form->size(), QSize(627, 410));
  EXPECT_EQ(form->windowTitle(), "Test Wizard");
  QStringList captions;
  for (QPushButton* button : {form->btnBack, form->btnNext, form->btnFinish, form->btnCancel}) {
    captions << button->text();
    EXPECT_EQ(button->size(), QSize(75, 25));
    EXPECT_TRUE(button->isVisible());
  }
  EXPECT_EQ(captions, QStringList({"< Back", "Next >", "Finish", "Cancel"}));
  EXPECT_LT(form->btnBack->x(), form->btnNext->x());
  EXPECT_LT(form->btnNext->x(), form->btnFinish->x());
  EXPECT_LT(form->btnFinish->x(), form->btnCancel->x());
  // Next, on, is the default button; it also takes the focus of the start
  // page (it has nothing to enter), and stays the default without it.
  EXPECT_EQ(form->focusWidget(), form->btnNext);
  form->btnNext->clearFocus();
  EXPECT_TRUE(form->btnNext->isDefault());
  EXPECT_FALSE(form->btnFinish->isDefault());
  // The pages wait hidden until they are shown.
  EXPECT_EQ(form->CurrentPage, wizard->start);
  EXPECT_FALSE(wizard->name->isVisible());
  EXPECT_FALSE(form->btnBack->isEnabled());
}

TEST(WizardForm, NextAndBackFollowThePagesAndTheirValidation) {
  QStringList log;
  auto [form, wizard] = ShowWizard({}, &log);
  form->Next();
  ASSERT_EQ(form->CurrentPage, wizard->name);
  EXPECT_EQ(wizard->name->PreviousPage, wizard->start);
  // The empty name blocks Next and Finish; a name lets both go.
  EXPECT_FALSE(form->btnNext->isEnabled());
  EXPECT_FALSE(form->btnFinish->isEnabled());
  EXPECT_TRUE(form->btnBack->isEnabled());
  form->Next();
  EXPECT_EQ(form->CurrentPage, wizard->name);
  wizard->name->edName->setText("alpha");
  EXPECT_TRUE(form->btnNext->isEnabled());
  EXPECT_TRUE(form->btnFinish->isEnabled());
  form->Next();
  EXPECT_EQ(form->CurrentPage, wizard->last);
  form->Previous();
  form->Previous();
  EXPECT_EQ(form->CurrentPage, wizard->start);
  // The page left keeps its own previous page; each page starts once.
  EXPECT_EQ(wizard->name->PreviousPage, wizard->start);
  form->Next();
  EXPECT_EQ(log, QStringList({"start:first", "name:first"}));
}

TEST(WizardForm, NextStaysOnAPageWithoutAFollowingPage) {
  WizardOptions options;
  options.lastCanGoNext = true;
  auto [form, wizard] = ShowWizard(options);
  form->Next();
  wizard->name->edName->setText("alpha");
  form->Next();
  ASSERT_EQ(form->CurrentPage, wizard->last);
  EXPECT_TRUE(form->btnNext->isEnabled());
  QTest::mouseClick(form->btnNext, Qt::LeftButton);
  EXPECT_EQ(form->CurrentPage, wizard->last);
  EXPECT_TRUE(wizard->last->isVisible());
}

TEST(WizardForm, FinishWaitsForEveryLaterPage) {
  WizardOptions options;
  options.lastCanFinish = false;
  auto [form, wizard] = ShowWizard(options);
  wizard->name->edName->setText("alpha");
  form->UpdateButtons();
  // The start and name pages could finish; the last one refuses.
  EXPECT_FALSE(form->btnFinish->isEnabled());
  form->Finish();
  EXPECT_TRUE(form->isVisible());
  wizard->last->FinishAllowed = true;
  form->UpdateButtons();
  EXPECT_TRUE(form->btnFinish->isEnabled());
}

struct StyleCase {
  TWizardStyle style;
  bool backNext;
  bool cancel;
  const char* finish;
};

class WizardStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(WizardStyle, ShowsItsButtonsAndStillCancels) {
  const StyleCase c = GetParam();
  for (bool closeBox : {false, true}) {
    QStringList log;
    WizardOptions options;
    options.style = c.style;
    auto [form, wizard] = ShowWizard(options, &log);
    EXPECT_EQ(form->btnBack->isVisible(), c.backNext);
    EXPECT_EQ(form->btnNext->isVisible(), c.backNext);
    EXPECT_EQ(form->btnCancel->isVisible(), c.cancel);
    EXPECT_TRUE(form->btnFinish->isVisible());
    EXPECT_EQ(form->btnFinish->text(), c.finish);
    QSignalSpy finished(form.get(), &QDialog::finished);
    if (closeBox)
      form->close();
    else
      QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), mrCancel);
    EXPECT_TRUE(log.contains("start:cancelled")) << closeBox;
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, WizardStyle,
                         ::testing::Values(StyleCase{wsStandard, true, true, "Finish"},
                                           StyleCase{wsOkCancel, false, true, "OK"},
                                           StyleCase{wsOkOnly, false, false, "OK"}));

TEST(WizardForm, OkStylesFocusThePagesFirstControl) {
  WizardOptions options;
  options.style = wsOkCancel;
  options.nameFirst = true;
  auto [form, wizard] = ShowWizard(options);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(QApplication::focusWidget(), wizard->name->edName);
}

TEST(WizardForm, EscCancelsEveryPageTwiceInChainOrder) {
  QStringList log;
  auto [form, wizard] = ShowWizard({}, &log);
  log.clear();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_EQ(log, QStringList({"start:cancelled", "name:cancelled", "last:cancelled", "start:cancelled",
                              "name:cancelled", "last:cancelled"}));
  EXPECT_EQ(form->result(), mrCancel);
  // Alt+Esc is not Cancel.
  auto [other, otherWizard] = ShowWizard();
  QTest::keyClick(other.get(), Qt::Key_Escape, Qt::AltModifier);
  EXPECT_TRUE(other->isVisible());
}

// Return and Space press the button that has the focus; Return in any other
// control goes to the default button, Next while Next is on. On the name
// page with a name Finish is on too, so a key that reached it instead
// would end the wizard.
TEST(WizardForm, ReturnAndSpacePressTheFocusedButtonAndNextTakesTheRest) {
  enum Target { Next, Back, Finish, Cancel, NameEdit };
  struct {
    Target target;
    Qt::Key key;
    const char* page;  // the page shown after the key; null when it ended
    int result;
    const char* lastHook;
  } cases[] = {
      {Next, Qt::Key_Return, "last", 0, nullptr},
      {Next, Qt::Key_Enter, "last", 0, nullptr},
      {Next, Qt::Key_Space, "last", 0, nullptr},
      {Back, Qt::Key_Return, "start", 0, nullptr},
      {Back, Qt::Key_Space, "start", 0, nullptr},
      {Cancel, Qt::Key_Return, nullptr, mrCancel, "last:cancelled"},
      {Cancel, Qt::Key_Space, nullptr, mrCancel, "last:cancelled"},
      {Finish, Qt::Key_Return, nullptr, mrOk, "last:finished "},
      {NameEdit, Qt::Key_Return, "last", 0, nullptr},
      {NameEdit, Qt::Key_Enter, "last", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << ", key " << c.key);
    QStringList log;
    auto [form, wizard] = ShowWizard({}, &log);
    form->Next();
    ASSERT_EQ(form->CurrentPage, wizard->name);
    wizard->name->edName->setText(QStringLiteral("Printer"));
    ASSERT_TRUE(form->btnFinish->isEnabled());
    QWidget* target = c.target == Next     ? form->btnNext
                      : c.target == Back   ? form->btnBack
                      : c.target == Finish ? form->btnFinish
                      : c.target == Cancel ? static_cast<QWidget*>(form->btnCancel)
                                           : wizard->name->edName;
    target->setFocus();
    log.clear();
    QTest::keyClick(target, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (c.page) {
      EXPECT_TRUE(form->isVisible());
      ASSERT_NE(form->CurrentPage, nullptr);
      EXPECT_EQ(form->CurrentPage->objectName(), QLatin1String(c.page));
      EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(',')).toStdString();
    } else {
      EXPECT_FALSE(form->isVisible());
      EXPECT_EQ(form->result(), c.result);
      ASSERT_FALSE(log.isEmpty());
      EXPECT_EQ(log.last(), QLatin1String(c.lastHook));
    }
  }
}

// Return from where each page puts the focus walks the wizard: Next is the
// default button while it is on, Finish only where Next is off; a page that
// cannot go on yet takes Return without going anywhere.
TEST(WizardForm, ReturnGoesOnPageByPageAndFinishesOnlyOnTheLastPage) {
  QStringList log;
  auto [form, wizard] = ShowWizard({}, &log);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The welcome page has nothing to enter: the focus is on Next.
  ASSERT_EQ(QApplication::focusWidget(), form->btnNext);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage, wizard->name);
  ASSERT_EQ(QApplication::focusWidget(), wizard->name->edName);
  // No name: neither Next nor Finish, and Return does nothing.
  EXPECT_TRUE(form->btnFinish->isDefault());
  QTest::keyClick(wizard->name->edName, Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage, wizard->name);
  EXPECT_TRUE(form->isVisible());
  QTest::keyClicks(wizard->name->edName, "Printer");
  ASSERT_TRUE(form->btnFinish->isEnabled());
  EXPECT_TRUE(form->btnNext->isDefault());
  EXPECT_FALSE(form->btnFinish->isDefault());
  log.clear();
  QTest::keyClick(wizard->name->edName, Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage, wizard->last);
  EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(',')).toStdString();
  // The last page: Next is off, Finish is the default and ends the wizard
  // with the note taken.
  ASSERT_EQ(QApplication::focusWidget(), wizard->last->edNote);
  EXPECT_TRUE(form->btnFinish->isDefault());
  EXPECT_FALSE(form->btnNext->isDefault());
  QTest::keyClicks(wizard->last->edNote, "second floor");
  QTest::keyClick(wizard->last->edNote, Qt::Key_Return);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), mrOk);
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.last(), QLatin1String("last:finished second floor"));

  // Back to a page where Next is on makes Next the default again.
  auto [again, againWizard] = ShowWizard();
  again->Next();
  againWizard->name->edName->setText(QStringLiteral("Printer"));
  again->Next();
  ASSERT_TRUE(again->btnFinish->isDefault());
  again->Previous();
  EXPECT_TRUE(again->btnNext->isDefault());
  EXPECT_FALSE(again->btnFinish->isDefault());
}

// In the OK styles OK stays the default: Return in the page's control ends
// the wizard.
TEST(WizardForm, OkStylesKeepOkTheDefault) {
  for (TWizardStyle style : {wsOkCancel, wsOkOnly}) {
    SCOPED_TRACE(style);
    WizardOptions options;
    options.style = style;
    options.nameFirst = true;
    QStringList log;
    auto [form, wizard] = ShowWizard(options, &log);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), wizard->name->edName);
    QTest::keyClicks(wizard->name->edName, "Printer");
    EXPECT_TRUE(form->btnFinish->isDefault());
    log.clear();
    QTest::keyClick(wizard->name->edName, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrOk);
    EXPECT_TRUE(log.contains(QLatin1String("name:finished")));
  }
}

// A focused button stays the default while it has the focus, even when the
// page changes the default meanwhile; the page's default comes back when
// the focus leaves it.
TEST(WizardForm, AFocusedButtonStaysTheDefaultUntilTheFocusLeavesIt) {
  auto [form, wizard] = ShowWizard();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->Next();
  ASSERT_EQ(form->CurrentPage, wizard->name);
  form->btnCancel->setFocus();
  ASSERT_TRUE(form->btnCancel->hasFocus());
  EXPECT_TRUE(form->btnCancel->isDefault());
  // The name makes Next the page's default while Cancel has the focus.
  wizard->name->edName->setText(QStringLiteral("Printer"));
  EXPECT_TRUE(form->btnCancel->isDefault());
  EXPECT_FALSE(form->btnNext->isDefault());
  EXPECT_FALSE(form->btnFinish->isDefault());
  wizard->name->edName->setFocus();
  ASSERT_TRUE(wizard->name->edName->hasFocus());
  EXPECT_TRUE(form->btnNext->isDefault());
  EXPECT_FALSE(form->btnCancel->isDefault());
  EXPECT_FALSE(form->btnFinish->isDefault());
  QTest::keyClick(wizard->name->edName, Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage, wizard->last);
}

// F1 opens the topic of the page's part that has the focus, else of the
// current page, wherever the focus is; a page without one opens the
// contents.
TEST(WizardForm, F1OpensTheTopicOfTheCurrentPage) {
  std::vector<int> contexts;
  SetShowHelpHook([&](int context) { contexts.push_back(context); });
  auto [form, wizard] = ShowWizard();
  QTest::keyClick(form.get(), Qt::Key_F1);
  SetHelpContext(wizard->name, 392);
  SetHelpContext(wizard->name->edName, 461);
  form->Next();
  ASSERT_EQ(form->CurrentPage, wizard->name);
  form->btnCancel->setFocus();
  QTest::keyClick(form->btnCancel, Qt::Key_F1);
  wizard->name->edName->setFocus();
  QTest::keyClick(wizard->name->edName, Qt::Key_F1);
  SetShowHelpHook(nullptr);
  EXPECT_EQ(contexts, std::vector<int>({0, 392, 461}));
  EXPECT_TRUE(form->isVisible());
}

TEST(WizardForm, FirstPageShowsItsDescriptionUnlessToldOtherwise) {
  for (bool showFirstErrors : {false, true}) {
    test::App();
    WizardOptions options;
    options.nameFirst = true;
    auto controller = std::make_unique<TestWizardController>(options);
    TestWizardController* wizard = controller.get();
    TWizardForm form(QStringLiteral("Test Wizard"), std::move(controller));
    wizard->name->ShowFirstErrors = showFirstErrors;
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.CurrentPage != nullptr; }, 5000));
    TDialogDecorator* header = wizard->name->Decorator;
    EXPECT_FALSE(form.btnNext->isEnabled()) << showFirstErrors;
    EXPECT_FALSE(form.btnFinish->isEnabled()) << showFirstErrors;
    if (showFirstErrors) {
      EXPECT_EQ(header->MessageKind(), dmkError);
      EXPECT_NE(header->GetDescriptionLabel()->text(), "Enter the name of the thing.");
    } else {
      EXPECT_EQ(header->MessageKind(), dmkNone);
      EXPECT_EQ(header->GetDescriptionLabel()->text(), "Enter the name of the thing.");
    }
    // Typing validates again and shows the message from then on.
    wizard->name->edName->setText("a");
    wizard->name->edName->clear();
    EXPECT_EQ(header->MessageKind(), dmkError);
  }
}

TEST(WizardForm, FinishCommitsTheEditAndFinishesEveryPage) {
  QStringList log;
  auto [form, wizard] = ShowWizard({}, &log);
  form->Next();
  wizard->name->edName->setText("alpha");
  form->Next();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  wizard->last->edNote->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->last->edNote->hasFocus(); }, 2000));
  QTest::keyClicks(wizard->last->edNote, "late");
  log.clear();
  // The action, as Enter would run it: the focus stays in the note until
  // the form takes it away.
  form->Finish();
  EXPECT_EQ(log, QStringList({"start:finished", "name:finished", "last:finished late"}));
  EXPECT_EQ(form->result(), mrOk);
}

// The runnable: where its steps run and what it shows.
class TestRunnable : public TShowWizardRunnable {
 public:
  TestRunnable(bool Allow, std::atomic<bool>* Done, QThread** CompletedOn)
      : TShowWizardRunnable(QStringLiteral("Test Wizard"), std::make_unique<TestWizardController>()),
        Allow(Allow),
        Done(Done),
        CompletedOn(CompletedOn) {}
  ~TestRunnable() override { Done->store(true); }
  void CanShowWizard(bool& Allowed) override { Allowed = Allow; }
  void WizardCompleted(TWizardForm* Form) override {
    *CompletedOn = QThread::currentThread();
    EXPECT_EQ(Form->result(), mrOk);
  }
  bool Allow;
  std::atomic<bool>* Done;
  QThread** CompletedOn;
};

class ShowWizardRunnable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::App();
    RegisterRunnableExecuterClass<TClientRunnableExecuter>();
    if (!TThreadsManager::Instance()) TThreadsManager::CreateThreadsManager();
  }
};

TEST_F(ShowWizardRunnable, CompletesOnItsWorkerAfterFinish) {
  std::atomic<bool> done{false};
  QThread* completedOn = nullptr;
  bool shown = false;
  test::OnModal watch([&](QWidget* modal) {
    auto* form = qobject_cast<TWizardForm*>(modal);
    ASSERT_NE(form, nullptr);
    shown = true;
    QTimer::singleShot(0, form, [form] { form->Finish(); });
  });
  TThreadsManager::Instance()->Execute(new TestRunnable(true, &done, &completedOn), false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
  EXPECT_TRUE(shown);
  ASSERT_NE(completedOn, nullptr);
  EXPECT_NE(completedOn, QThread::currentThread());
  // The form went with the runnable.
  for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TWizardForm*>(window), nullptr);
}

TEST_F(ShowWizardRunnable, CancelledOrRefusedNeverCompletes) {
  for (bool allow : {true, false}) {
    std::atomic<bool> done{false};
    QThread* completedOn = nullptr;
    bool shown = false;
    test::OnModal watch([&](QWidget* modal) {
      shown = true;
      auto* form = qobject_cast<TWizardForm*>(modal);
      ASSERT_NE(form, nullptr);
      QTimer::singleShot(0, form, [form] { form->Cancel(); });
    });
    TThreadsManager::Instance()->Execute(new TestRunnable(allow, &done, &completedOn), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    EXPECT_EQ(shown, allow);
    EXPECT_EQ(completedOn, nullptr);
  }
}

// The wizard form is a child of the main window. When the window goes
// while the runnable still decides (the application closes), the form goes
// with it, and the runnable ends without freeing it again.
TEST_F(ShowWizardRunnable, AFormThatWentWithTheMainWindowIsNotFreedAgain) {
  class TGatedRunnable : public TShowWizardRunnable {
   public:
    TGatedRunnable(std::atomic<bool>* Asked, std::atomic<bool>* Gate, std::atomic<bool>* Done)
        : TShowWizardRunnable(QStringLiteral("Test Wizard"), std::make_unique<TestWizardController>()),
          Asked(Asked),
          Gate(Gate),
          Done(Done) {}
    ~TGatedRunnable() override { Done->store(true); }
    void CanShowWizard(bool& Allowed) override {
      Asked->store(true);
      while (!Gate->load()) QThread::msleep(5);
      Allowed = false;
    }
    std::atomic<bool>* Asked;
    std::atomic<bool>* Gate;
    std::atomic<bool>* Done;
  };
  auto* main = new QWidget;
  SetMainForm(main);
  std::atomic<bool> asked{false}, gate{false}, done{false};
  TThreadsManager::Instance()->Execute(new TGatedRunnable(&asked, &gate, &done), false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.load(); }, 10000));
  ASSERT_EQ(main->findChildren<TWizardForm*>().size(), 1);
  SetMainForm(nullptr);
  delete main;
  gate = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
  for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TWizardForm*>(window), nullptr);
}

}  // namespace
