// The automation state in process: what it lists of a window, how it masks
// passwords, how far it reads item views, how message boxes show; and how
// command lines split into words.
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

#include "TestApplication.h"
#include "gtest/gtest.h"
#include "widgets/UiAutomation.h"

namespace {

class UiAutomationState : public ::testing::Test {
 protected:
  // One application is needed for every widget these tests create.
  static void SetUpTestSuite() { test::App(); }

  static QJsonObject Parse(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The serialized state must always be valid JSON; a non-object document gives an empty object.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
  }
  static QJsonObject State() { return Parse(SerializeUiAutomationState()); }
  // Returns an empty object when no window has that name, so later lookups find nothing and the
  // checks fail instead of crashing.
  static QJsonObject WindowNamed(const QJsonObject& state, const QString& name) {
    for (const QJsonValue& w : state["windows"].toArray())
      if (w.toObject()["name"].toString() == name) return w.toObject();
    return QJsonObject();
  }
  // A widget is found by its slash-joined path of object names, such as "panel/edit".
  static QJsonObject WidgetAt(const QJsonObject& window, const QString& path) {
    for (const QJsonValue& w : window["widgets"].toArray())
      if (w.toObject()["path"].toString() == path) return w.toObject();
    return QJsonObject();
  }
};

TEST_F(UiAutomationState, ListsNamedWidgetsAndVisibleControlsWithTheirPaths) {
  QWidget window;
  window.setObjectName("main");
  window.setWindowTitle("Main \"quoted\"\ttitle");
  auto* panel = new QWidget(&window);
  panel->setObjectName("panel");
  auto* edit = new QLineEdit("line\none \\ two", panel);
  edit->setObjectName("edit");
  auto* hidden = new QLabel("hidden", panel);
  hidden->setObjectName("hiddenLabel");
  hidden->hide();
  auto* unnamed = new QPushButton("&Go", panel);
  auto* unnamedHidden = new QPushButton("Never", panel);
  unnamedHidden->hide();
  auto* layout = new QHBoxLayout(panel);
  layout->addWidget(edit);
  layout->addWidget(unnamed);
  window.show();

  const QJsonObject main = WindowNamed(State(), "main");
  ASSERT_FALSE(main.isEmpty());
  // Quotes and a tab in the title survive the round trip through JSON.
  EXPECT_EQ(main["title"].toString(), "Main \"quoted\"\ttitle");
  EXPECT_EQ(WidgetAt(main, "panel/edit")["text"].toString(), "line\none \\ two");
  EXPECT_EQ(WidgetAt(main, "panel/edit")["class"].toString(), "QLineEdit");
  // The default of true makes a missing entry fail here: the hidden label must be listed, with
  // visible false.
  EXPECT_FALSE(WidgetAt(main, "panel/hiddenLabel")["visible"].toBool(true));
  int buttons = 0;
  for (const QJsonValue& w : main["widgets"].toArray())
    if (w.toObject()["class"].toString() == "QPushButton") {
      ++buttons;
      EXPECT_EQ(w.toObject()["text"].toString(), "&Go");
      // An unnamed widget is listed under its parent's path, here "panel".
      EXPECT_EQ(w.toObject()["path"].toString(), "panel");
    }
  // An unnamed widget is listed only while it is visible.
  EXPECT_EQ(buttons, 1) << "the hidden unnamed button is left out";
}

TEST_F(UiAutomationState, PasswordEditsAreMaskedInEveryEchoMode) {
  for (QLineEdit::EchoMode mode : {QLineEdit::Password, QLineEdit::PasswordEchoOnEdit, QLineEdit::NoEcho}) {
    QWidget window;
    window.setObjectName("login");
    auto* edit = new QLineEdit("hunter2", &window);
    edit->setObjectName("password");
    edit->setEchoMode(mode);
    window.show();
    const QByteArray bytes = SerializeUiAutomationState();
    // The raw bytes are checked too, so the text may not appear anywhere, not even in another
    // field.
    EXPECT_FALSE(bytes.contains("hunter2")) << mode;
    const QJsonObject password = WidgetAt(WindowNamed(Parse(bytes), "login"), "password");
    // The default "absent" makes a missing text key fail: the key must be there and empty.
    EXPECT_EQ(password["text"].toString("absent"), "");
    EXPECT_TRUE(password["masked"].toBool());
  }
}

TEST_F(UiAutomationState, ItemViewsGiveTheirCountAndTheFirst500Rows) {
  QStringList texts;
  // 100000 rows are far above the cap, so the count and the row list must differ.
  for (int i = 0; i < 100000; ++i) texts.append(QString::number(i));
  QStringListModel model(texts);
  QWidget window;
  window.setObjectName("big");
  auto* view = new QListView(&window);
  view->setObjectName("list");
  view->setModel(&model);
  window.show();
  const QJsonObject list = WidgetAt(WindowNamed(State(), "big"), "list");
  EXPECT_EQ(list["rowCount"].toInt(), 100000);
  const QJsonArray rows = list["rows"].toArray();
  // Only the first 500 rows are serialized; the last of them, row 499, holds the text "499".
  ASSERT_EQ(rows.size(), 500);
  EXPECT_EQ(rows[499].toObject()["cells"].toArray(), QJsonArray({"499"}));
}

TEST_F(UiAutomationState, ADialogMarkedAsMessageBoxShowsItsProperties) {
  QDialog box;
  box.setObjectName("question");
  box.setWindowTitle("Remove machine");
  // These dynamic properties are what mark the dialog as a message box and supply its text, icon
  // and default button.
  box.setProperty("messageBox", true);
  box.setProperty("messageText", "Are you sure?");
  box.setProperty("messageIcon", "BASEAPP_ConfirmationMsg_32");
  box.setProperty("messageDefault", "&No");
  auto* layout = new QHBoxLayout(&box);
  // Made and laid out right to left: the state lists them as they stand.
  layout->setDirection(QBoxLayout::RightToLeft);
  layout->addWidget(new QPushButton("&No"));
  layout->addWidget(new QPushButton("&Yes"));
  box.show();
  // The resize and the event processing give the buttons their geometry before the state is read.
  box.resize(300, 100);
  QApplication::processEvents();
  const QJsonArray boxes = State()["messageBoxes"].toArray();
  ASSERT_EQ(boxes.size(), 1);
  const QJsonObject entry = boxes[0].toObject();
  EXPECT_EQ(entry["window"].toString(), "question");
  EXPECT_EQ(entry["title"].toString(), "Remove machine");
  EXPECT_EQ(entry["text"].toString(), "Are you sure?");
  EXPECT_EQ(entry["icon"].toString(), "BASEAPP_ConfirmationMsg_32");
  // The buttons are listed left to right as they stand: right-to-left layout puts the later-added
  // Yes on the left; the ampersands are dropped.
  EXPECT_EQ(entry["buttons"].toArray(), QJsonArray({"Yes", "No"}));
  EXPECT_EQ(entry["default"].toString(), "No");
  // A message box without a details property gets no "details" key.
  EXPECT_FALSE(entry.contains("details"));
}

TEST_F(UiAutomationState, WebAddressesOtherThanHttpAreRefused) {
  EXPECT_FALSE(OpenWebAddress(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(OpenWebAddress(QUrl("javascript:alert(1)")));
  // Addresses of other schemes and an empty address are refused.
  EXPECT_FALSE(OpenWebAddress(QUrl()));
}

struct SplitCase {
  const char* line;
  bool ok;
  QStringList words;
};

class CommandLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLines, SplitIntoWords) {
  QStringList words;
  // The words are compared only when the split succeeds; a failed split may leave anything in
  // them.
  EXPECT_EQ(SplitUiAutomationLine(QString::fromUtf8(GetParam().line), words), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(words, GetParam().words);
  }
}

// Runs of spaces split words and a trailing space adds none; in quotes a backslash escapes a quote
// or a backslash but otherwise stays; empty quotes give an empty word; an unclosed quote, or text
// right after a closing quote, fails; an empty line gives no words.
INSTANTIATE_TEST_SUITE_P(
    Quoting, CommandLines,
    ::testing::Values(SplitCase{"click  ok ", true, {"click", "ok"}},
                      SplitCase{"text name \"two words\"", true, {"text", "name", "two words"}},
                      SplitCase{R"(text name "say \"hi\" \\ C:\x")", true, {"text", "name", R"(say "hi" \ C:\x)"}},
                      SplitCase{"text name \"\"", true, {"text", "name", ""}},
                      SplitCase{"text name \"Grüße\"", true, {"text", "name", "Grüße"}},
                      SplitCase{"text name \"open", false, {}},
                      SplitCase{"text name \"a\"b", false, {}}, SplitCase{"", true, {}}));

}  // namespace
