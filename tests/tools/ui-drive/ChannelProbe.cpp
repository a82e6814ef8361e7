// ui-automation-probe: a window for the channel's end-to-end tests. It holds
// the kinds of controls the channel reads and drives (edits, a password edit,
// a 1,000-row tree with a context menu, a drop target, a custom-drawn agenda,
// named actions), opens a decorated dialog, the client's message box and a
// standard one, and reports what the test did to it under the key "probe".
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <vector>

#include "TBaseDecoratedDialog_Form.h"
#include "TMessageBoxWithDetails_Form.h"
#include "widgets/ScreenTip.h"
#include "widgets/UiAutomation.h"

namespace {

struct Record {
  int clicks = 0;
  int refreshed = 0;
  int dialogResult = -1;
  QString answer;
  QString menuChoice;
  QString dropped;
};
Record g_record;

// Takes a row dragged from the tree and notes its text and the action.
class DropList : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  // Accepting every proposed action on enter and on move is what lets a drop from the tree reach
  // dropEvent at all.
  void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    QStandardItemModel decoded;
    // A scratch QStandardItemModel decodes the tree's item-model MIME data back into rows at its
    // top level, so each dragged row's first cell can be read as decoded.item(row, 0).
    decoded.dropMimeData(event->mimeData(), Qt::CopyAction, 0, 0, QModelIndex());
    // Ctrl held at the moment of the drop means copy; any other modifier state counts as a move.
    const bool copy = event->modifiers() & Qt::ControlModifier;
    // The rows' texts, "+" between them; "on space" below the items.
    QStringList texts;
    for (int row = 0; row < decoded.rowCount(); ++row) texts.append(decoded.item(row, 0)->text());
    // itemAt gives null when the drop point lies below the last item. For example, two rows
    // dropped with Ctrl on the empty space record "Item 3.1+Item 3.4 copy on space".
    const QListWidgetItem* on = itemAt(event->position().toPoint());
    g_record.dropped = texts.join('+') + (copy ? " copy" : " move") + (on ? QString() : QString(" on space"));
    // The action set here is what the drag source receives; with MoveAction the tree removes the
    // dragged row, which the channel test sees as the next item moving up into row 24.
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
  }
};

// A widget that draws its rows itself and publishes them to the channel.
class Agenda : public QWidget, public IUiAutomationItems {
 public:
  int AutomationRowCount() const override { return static_cast<int>(rows_.size()); }
  // Row is not checked here: callers must keep 0 <= Row < AutomationRowCount().
  QStringList AutomationRowCells(int Row) const override { return rows_[static_cast<size_t>(Row)]; }
  int AutomationCurrentRow() const override { return current_; }
  // Selecting only stores the row, which AutomationCurrentRow then reports back to the channel.
  void AutomationSelectRow(int Row) override { current_ = Row; }
  // Each row is a 20-pixel band across the full width: row 2 covers y 40 to 59, so the three rows
  // fill the 60-pixel minimum height set in main.
  QRect AutomationRowRect(int Row) const override { return QRect(0, Row * 20, width(), 20); }

 private:
  std::vector<QStringList> rows_{{"09:00", "Backup"}, {"12:00", "Shutdown"}, {"18:00", "Wake"}};
  // -1 means no row is current until the channel selects one.
  int current_ = -1;
};

// The object name given here is what channel selectors such as "probe:hello" match. The layout
// reparents the button into its widget, which then owns it.
QPushButton* Button(const QString& name, const QString& text, QLayout* layout) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}

// A decorated dialog of the client's toolkit with one edit and an error line.
class SettingsDialog : public TBaseDecoratedDialogForm {
 public:
  // The content goes into pnlClient, the base form's client area, so tests address the edit as
  // "settings:server".
  explicit SettingsDialog(QWidget* parent) : TBaseDecoratedDialogForm(parent) {
    setObjectName("settings");
    setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(pnlClient);
    auto* server = new QLineEdit;
    server->setObjectName("server");
    layout->addWidget(server);
    auto* error = new QLabel("The server name is missing.");
    error->setObjectName("error");
    layout->addWidget(error);
  }

 protected:
  void GetDialogDescription(QString& Text) override { Text = "Where the control server runs."; }
  // This title, not the window title "Settings", is what the test reads back from the base form's
  // lblTitle.
  void GetDialogTitle(QString& Text) override { Text = "Connection settings"; }
  void GetDialogLogo(QString& ResName) override { ResName = "BASEAPP_Info_16"; }
};

// The box lives on the stack and exec blocks until it is answered. The function returns the
// clicked button's text without its '&' mnemonic markers, or an empty string when no button was
// recorded.
QString AskStandard(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, "Confirm", "Remove the machine?", QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setDefaultButton(QMessageBox::No);
  box.setDetailedText("PC31 is switched off.");
  box.exec();
  return box.clickedButton() ? box.clickedButton()->text().remove('&') : QString();
}

// The client's own message box, with details.
QString AskOwn() {
  // details is passed by address and must outlive the call; it stays alive until the modal box has
  // returned.
  const QStringList details{"Connection refused"};
  const TModalResult result = TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(
      "The server does not answer.", "Server unreachable", &details, 1, {mbRetry, mbAbort}, "BASEAPP_WarningMsg_32");
  // Retry and Abort are mapped to their names; any other modal result is recorded as its number.
  return result == mrRetry ? "Retry" : result == mrAbort ? "Abort" : QString::number(result);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The channel is installed before any widget of the probe is built.
  InstallUiAutomation();

  QWidget window;
  // "probe" is the window name used in selectors and in the reported state.
  window.setObjectName("probe");
  window.setWindowTitle("Channel probe");
  auto* layout = new QVBoxLayout(&window);

  auto* logo = new QLabel("Dusklane");
  logo->setObjectName("logo");
  // The channel reports this property as the widget's "picture", which the channel test checks.
  logo->setProperty("pictureName", "PRODUCT_LOGO_24");
  layout->addWidget(logo);
  auto* name = new QLineEdit;
  name->setObjectName("name");
  layout->addWidget(name);
  // The password edit starts with text so the tests can check that neither its initial nor a new
  // value reaches the state.
  auto* password = new QLineEdit("initial secret");
  password->setObjectName("password");
  password->setEchoMode(QLineEdit::Password);
  layout->addWidget(password);
  auto* fixed = new QLineEdit("fixed text");
  fixed->setObjectName("fixed");
  fixed->setReadOnly(true);
  layout->addWidget(fixed);
  // The '&' stays in the reported text; the test expects "I &agree".
  auto* agree = new QCheckBox("I &agree");
  agree->setObjectName("agree");
  layout->addWidget(agree);
  auto* choice = new QComboBox;
  choice->setObjectName("choice");
  choice->addItems({"Red", "Green", "Blue"});
  layout->addWidget(choice);
  auto* count = new QSpinBox;
  count->setObjectName("count");
  count->setRange(0, 50);
  layout->addWidget(count);
  auto* tabs = new QTabWidget;
  tabs->setObjectName("tabs");
  tabs->addTab(new QWidget, "First");
  // "select tabs Second" still matches this tab, so the channel compares titles without the
  // mnemonic marker.
  tabs->addTab(new QWidget, "&Second");
  layout->addWidget(tabs);

  // 100 groups of 9 items: 1,000 rows.
  auto* model = new QStandardItemModel(0, 2, &window);
  for (int g = 0; g < 100; ++g) {
    auto* group = new QStandardItem(QString("Group %1").arg(g));
    group->setCheckable(true);
    // Odd groups start checked. In depth-first order, row 10 is Group 1 (rows 0 to 9 are Group 0
    // and its nine items), so it reads as checked.
    group->setCheckState(g % 2 ? Qt::Checked : Qt::Unchecked);
    for (int i = 0; i < 9; ++i)
      group->appendRow({new QStandardItem(QString("Item %1.%2").arg(g).arg(i)), new QStandardItem(QString::number(i))});
    // Column 1 holds the group number on group rows and i on item rows.
    model->appendRow({group, new QStandardItem(QString::number(g))});
  }
  auto* tree = new QTreeView;
  tree->setObjectName("tree");
  tree->setModel(model);
  // ExtendedSelection is what lets the channel add rows to the selection with "add".
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // CustomContextMenu makes the tree emit customContextMenuRequested, which the lambda below
  // handles.
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  // exec blocks until an action is chosen or the menu is dismissed. The record then gets the
  // chosen text without '&', or "none", followed by the current row's text, e.g. "Delete Item
  // 1.2".
  QObject::connect(tree, &QWidget::customContextMenuRequested, tree, [tree](const QPoint& at) {
    QMenu menu(tree);
    QAction* open = menu.addAction("&Open");
    open->setObjectName("openItem");
    menu.addSeparator();
    menu.addAction("Delete");
    // at is in viewport coordinates, so it is mapped from the viewport, not from the tree.
    QAction* chosen = menu.exec(tree->viewport()->mapToGlobal(at));
    g_record.menuChoice = (chosen ? chosen->text().remove('&') : QString("none")) + " " +
                          tree->currentIndex().data().toString();
  });
  layout->addWidget(tree);
  // This list is the drop target; its DropList handlers fill g_record.dropped.
  auto* target = new DropList;
  target->setObjectName("target");
  target->addItem("Inbox");
  target->setAcceptDrops(true);
  layout->addWidget(target);

  auto* agenda = new Agenda;
  agenda->setObjectName("agenda");
  agenda->setMinimumHeight(60);
  layout->addWidget(agenda);

  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  QObject::connect(Button("hello", "&Hello", buttons), &QPushButton::clicked, [] { ++g_record.clicks; });
  // This disabled button gives the channel its "error disabled" case.
  Button("disabled", "Disabled", buttons)->setEnabled(false);
  QObject::connect(Button("openDialog", "Settings...", buttons), &QPushButton::clicked,
                   [&window] { g_record.dialogResult = SettingsDialog(&window).exec(); });
  QObject::connect(Button("askButton", "Ask", buttons), &QPushButton::clicked,
                   [&window] { g_record.answer = AskStandard(&window); });
  QObject::connect(Button("ownBoxButton", "Ask again", buttons), &QPushButton::clicked,
                   [] { g_record.answer = AskOwn(); });
  QObject::connect(Button("web", "Help", buttons), &QPushButton::clicked,
                   [] { OpenWebAddress(QUrl("https://127.0.0.1/help/index.html")); });
  // A screen tip on "Hello"; a plain tool tip on "Help".
  auto* tips = new TdxBarScreenTipRepository(&window);
  TdxBarScreenTip* tip = tips->Add("STHello");
  tip->Header = "Hello";
  tip->Description = "Says hello back.";
  // findChild works here because Button set the object name and the layout reparented the button
  // into window; this must run after the buttons exist.
  tips->Attach(window.findChild<QPushButton*>("hello"), tip);
  window.findChild<QPushButton*>("web")->setToolTip("Opens the help");

  auto* refresh = new QAction("&Refresh", &window);
  refresh->setObjectName("refresh");
  // The window carries the F5 shortcut, so "key - F5" and "action refresh" both raise refreshed.
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  QObject::connect(refresh, &QAction::triggered, [] { ++g_record.refreshed; });
  // Actions added to the window appear in its reported "actions", in the order they are added.
  window.addAction(refresh);
  auto* never = new QAction("Never", &window);
  never->setObjectName("disabledAction");
  // This action stays disabled so the channel's "error disabled" answer for actions can be tested.
  never->setEnabled(false);
  window.addAction(never);

  // The callback runs whenever the state is built and nests the record under "probe".
  SetExtras([](QJsonObject& state) {
    state["probe"] = QJsonObject{{"clicks", g_record.clicks},
                                 {"refreshed", g_record.refreshed},
                                 {"dialogResult", g_record.dialogResult},
                                 {"answer", g_record.answer},
                                 {"menuChoice", g_record.menuChoice},
                                 {"dropped", g_record.dropped}};
  });
  // The test verb joins its arguments with '|' and rejects an empty list. For example, "echo \"a
  // b\" \\c" gives "ok a b|\\c", so a quoted argument stays whole. The second parameter is not
  // used.
  AddVerb("echo", [](const QStringList& arguments, std::function<void()>*) {
    return arguments.isEmpty() ? QString("error bad command") : "ok " + arguments.join('|');
  });

  window.resize(640, 900);
  window.show();
  return application.exec();
}
