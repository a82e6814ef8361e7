// The automation channel: its folder, the control socket, the state timer
// and the verbs.
#include "widgets/UiAutomation.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <memory>

#include "UiAutomationInternal.h"

using namespace uiautomation;

namespace {

// Each verb answers with one of these lines; "ok" means the command was accepted and any effect
// has been queued, not that the effect has run.
const QString kOk = QStringLiteral("ok");
const QString kBadCommand = QStringLiteral("error bad command");
const QString kNoWindow = QStringLiteral("error no window");
const QString kNoControl = QStringLiteral("error no control");
const QString kNoItem = QStringLiteral("error no item");
const QString kDisabled = QStringLiteral("error disabled");
const QString kReadOnly = QStringLiteral("error read-only");

// Listens on a local socket named "control" in the folder and answers one command line per client
// at a time. Every 100 ms it rewrites state.json, but only when the serialised body has changed.
// InstallUiAutomation creates it as a child of qApp.
class Channel : public QObject {
 public:
  Channel(const QString& Folder, QObject* Parent) : QObject(Parent), folder_(Folder) {
    const QString socket = QDir(folder_).filePath(QStringLiteral("control"));
    // Removes a socket file left at that path by an earlier server, so that listen can bind.
    QLocalServer::removeServer(socket);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // Narrows the socket file to its owner's read and write, on top of UserAccessOption.
    if (server_.listen(socket)) ::chmod(QFile::encodeName(socket).constData(), 0600);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* client = server_.nextPendingConnection()) {
        // Each client object is deleted once its connection closes.
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // Every readyRead asks for the next line. Lines that arrive while the client is busy stay
        // in the socket's buffer until the queued follow-up reads them.
        connect(client, &QLocalSocket::readyRead, this, [this, client] { ProcessNext(client); });
      }
    });
    // The timer polls on top of the publish after each command; Publish writes nothing when the
    // body is unchanged.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { Publish(); });
    timer_.start();
  }
  ~Channel() override { server_.close(); }

  QString Folder() const { return folder_; }
  qint64 Serial() const { return serial_; }

  void Publish() {
    // Only the body is compared, not the header, so serial_ grows only when something in the state
    // changed.
    QByteArray body = SerializeBody(extras_, opened_);
    if (body == lastBody_) return;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written state.json.
    QSaveFile file(QDir(folder_).filePath(QStringLiteral("state.json")));
    if (!file.open(QIODevice::WriteOnly)) return;
    // The header carries serial_ + 1, but serial_ and lastBody_ change only after a commit
    // succeeds; a failed write leaves both as they were, so the next tick tries again.
    file.write(SerializeHeader(serial_ + 1));
    file.write(body);
    if (!file.commit()) return;
    ++serial_;
    lastBody_ = std::move(body);
  }

  // extras_ is set by SetExtras and adds fields to every body; verbs_ holds verbs added by
  // AddVerb, tried after the built-in ones; opened_ lists addresses that OpenWebAddress recorded.
  std::function<void(QJsonObject&)> extras_;
  QMap<QString, UiAutomationVerb> verbs_;
  QStringList opened_;

 private:
  // One line at a time: the next one is read once the effect of this one
  // has had its turn in the event loop (or has opened a nested one).
  void ProcessNext(QLocalSocket* Client) {
    // A busy client is left alone; its queued follow-up calls this again.
    if (busy_.contains(Client) || !Client->canReadLine()) return;
    const QString line = QString::fromUtf8(Client->readLine()).trimmed();
    std::function<void()> effect;
    // The answer is written before the effect runs, so the client gets it even when the effect
    // opens a modal dialog whose loop does not return.
    const QString answer = Run(line, &effect);
    Client->write((answer + QLatin1Char('\n')).toUtf8());
    Client->flush();
    // busy_ is keyed by the raw pointer; the QPointer only tells whether the socket still exists.
    busy_.insert(Client);
    QPointer<QLocalSocket> client(Client);
    // The effect is queued ahead of the follow-up, so the follow-up runs once the effect returns.
    // If the effect opens a nested event loop, the follow-up runs inside that loop, and the next
    // command can address the dialog it shows.
    if (effect) QMetaObject::invokeMethod(this, std::move(effect), Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this, client, raw = Client] {
          // Removed by the raw pointer, since the QPointer is null once the socket has been
          // deleted.
          busy_.remove(raw);
          // State is published after the effect, so a client that reads state.json next sees its
          // result.
          Publish();
          if (client) ProcessNext(client);
        },
        Qt::QueuedConnection);
  }

  QString Run(const QString& Line, std::function<void()>* Effect);

  QString folder_;
  QLocalServer server_;
  QTimer timer_;
  qint64 serial_ = 0;
  QByteArray lastBody_;
  QSet<QLocalSocket*> busy_;
};

// Becomes null when the channel is destroyed together with qApp; every public function below
// checks it.
QPointer<Channel> g_channel;

// Verbs.

// A left click at the middle of a spin box's text, as a user puts the
// caret there.
QString ClickSpinBox(QAbstractSpinBox* Box, std::function<void()>* Effect) {
  if (!Box->isVisible()) return kNoControl;
  if (!Box->isEnabled()) return kDisabled;
  auto* line = Box->findChild<QLineEdit*>();
  if (!line) return kNoControl;
  // The effect focuses the spin box's inner edit with the mouse reason and sends it a real press
  // and release at its centre. A widget that watches presses on that edit, as TcxTimeEdit does,
  // therefore sees one.
  QPointer<QLineEdit> target(line);
  *Effect = [target] {
    if (!target) return;
    target->setFocus(Qt::MouseFocusReason);
    const QPointF at = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, global, Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      // Checked again before the release, since handling the press may delete the edit.
      if (target) QCoreApplication::sendEvent(target, &event);
    }
  };
  return kOk;
}

QString ClickVerb(QWidget* Control, std::function<void()>* Effect) {
  // A spin box is not a button and is clicked through its inner edit.
  if (auto* box = qobject_cast<QAbstractSpinBox*>(Control)) return ClickSpinBox(box, Effect);
  auto* button = qobject_cast<QAbstractButton*>(Control);
  if (!button || !button->isVisible()) return kNoControl;
  if (!button->isEnabled()) return kDisabled;
  QPointer<QAbstractButton> target(button);
  *Effect = [target] {
    // click() emits pressed, released and clicked, and toggles a checkable button, as a user's
    // click does.
    if (target) target->click();
  };
  return kOk;
}

// Types a text over what an edit holds, as a user would.
void TypeInto(QLineEdit* Edit, const QString& Value) {
  // Replaces the whole text through insert, the path typing takes, rather than setText.
  Edit->selectAll();
  Edit->insert(Value);
}

QString TextVerb(QWidget* Control, const QString& Value, std::function<void()>* Effect) {
  if (!Control->isVisible()) return kNoControl;
  if (!Control->isEnabled()) return kDisabled;
  QPointer<QWidget> target(Control);
  // Each editable kind is refused as read-only at command time, before anything is queued.
  if (auto* edit = qobject_cast<QLineEdit*>(Control)) {
    if (edit->isReadOnly()) return kReadOnly;
    *Effect = [target, Value] {
      if (target) TypeInto(static_cast<QLineEdit*>(target.data()), Value);
    };
  } else if (auto* text = qobject_cast<QTextEdit*>(Control)) {
    if (text->isReadOnly()) return kReadOnly;
    *Effect = [target, Value] {
      if (target) static_cast<QTextEdit*>(target.data())->setPlainText(Value);
    };
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(Control)) {
    if (plain->isReadOnly()) return kReadOnly;
    *Effect = [target, Value] {
      if (target) static_cast<QPlainTextEdit*>(target.data())->setPlainText(Value);
    };
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(Control)) {
    if (spin->isReadOnly()) return kReadOnly;
    *Effect = [target, Value] {
      if (!target) return;
      auto* box = static_cast<QAbstractSpinBox*>(target.data());
      if (auto* line = box->findChild<QLineEdit*>()) TypeInto(line, Value);
      // Makes the spin box take the typed text as its value now, not when it loses the focus.
      box->interpretText();
    };
  } else if (auto* combo = qobject_cast<QComboBox*>(Control)) {
    // A combo box that cannot be edited is refused here; picking one of its items is the select
    // verb.
    if (!combo->isEditable() || !combo->lineEdit()) return kReadOnly;
    *Effect = [target, Value] {
      if (target) TypeInto(static_cast<QComboBox*>(target.data())->lineEdit(), Value);
    };
  } else {
    return kNoControl;
  }
  return kOk;
}

QString CheckVerb(QWidget* Control, const QString& Value, std::function<void()>* Effect) {
  // Only "0" or "1" is accepted.
  if (Value != QLatin1String("0") && Value != QLatin1String("1")) return kBadCommand;
  const bool want = Value == QLatin1String("1");
  if (!Control->isVisible()) return kNoControl;
  QPointer<QWidget> target(Control);
  if (auto* button = qobject_cast<QAbstractButton*>(Control); button && button->isCheckable()) {
    if (!button->isEnabled()) return kDisabled;
    *Effect = [target, want] {
      auto* b = static_cast<QAbstractButton*>(target.data());
      // A click is tried first so that the button emits its signals as for a user; setChecked
      // covers a button whose click does not reach the wanted state.
      if (!b || b->isChecked() == want) return;
      b->click();
      if (b->isChecked() != want) b->setChecked(want);
    };
    return kOk;
  }
  if (auto* group = qobject_cast<QGroupBox*>(Control); group && group->isCheckable()) {
    if (!group->isEnabled()) return kDisabled;
    *Effect = [target, want] {
      if (target) static_cast<QGroupBox*>(target.data())->setChecked(want);
    };
    return kOk;
  }
  return kNoControl;
}

// "#n" picks by position and must fall within the list, so with three texts "#2" gives 2 and "#3"
// gives -1. Any other item picks the first text that equals it once mnemonics are stripped.
int TabIndex(const QStringList& Texts, const QString& Item) {
  if (Item.startsWith(QLatin1Char('#'))) {
    bool number = false;
    const int n = Item.mid(1).toInt(&number);
    return number && n >= 0 && n < Texts.size() ? n : -1;
  }
  for (int i = 0; i < Texts.size(); ++i)
    if (StripMnemonic(Texts[i]) == Item) return i;
  return -1;
}

// Ancestors are expanded first so the item can be scrolled into sight; setCurrentIndex then moves
// the current item under the view's usual selection command.
void SelectIndex(QAbstractItemView* View, const QModelIndex& Index) {
  if (auto* tree = qobject_cast<QTreeView*>(View))
    for (QModelIndex p = Index.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  View->scrollTo(Index);
  View->setCurrentIndex(Index);
}

QString SelectVerb(QWidget* Control, const QString& Item, std::function<void()>* Effect) {
  if (!Control->isVisible()) return kNoControl;
  if (!Control->isEnabled()) return kDisabled;
  QPointer<QWidget> target(Control);
  if (auto* combo = qobject_cast<QComboBox*>(Control)) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts.append(combo->itemText(i));
    // A combo box's items are matched the same way as tabs.
    const int index = TabIndex(texts, Item);
    if (index < 0) return kNoItem;
    *Effect = [target, index] {
      auto* c = static_cast<QComboBox*>(target.data());
      if (!c) return;
      c->setCurrentIndex(index);
      // setCurrentIndex alone signals only a change of index, so activated and textActivated are
      // emitted as a user's choice would emit them, even when the index is unchanged.
      emit c->activated(index);
      emit c->textActivated(c->itemText(index));
    };
    return kOk;
  }
  QTabBar* bar = qobject_cast<QTabBar*>(Control);
  // A tab widget is driven through its tab bar.
  if (auto* tabs = qobject_cast<QTabWidget*>(Control)) bar = tabs->tabBar();
  if (bar) {
    QStringList texts;
    for (int i = 0; i < bar->count(); ++i) texts.append(bar->tabText(i));
    const int index = TabIndex(texts, Item);
    if (index < 0) return kNoItem;
    // A disabled tab is refused at command time, as a user could not pick it.
    if (!bar->isTabEnabled(index)) return kDisabled;
    QPointer<QTabBar> b(bar);
    *Effect = [b, index] {
      if (b) b->setCurrentIndex(index);
    };
    return kOk;
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(Control)) {
    // A persistent index follows the model's changes until the effect runs; the effect does
    // nothing if the item has gone.
    const QPersistentModelIndex index(FindItem(view, Item));
    if (!index.isValid()) return kNoItem;
    *Effect = [target, index] {
      if (target && index.isValid()) SelectIndex(static_cast<QAbstractItemView*>(target.data()), index);
    };
    return kOk;
  }
  if (IUiAutomationItems* items = ItemsOf(Control)) {
    // This lookup only decides the answer.
    if (FindCustomRow(items, Item) < 0) return kNoItem;
    // Looked up again when the effect runs: the rows may have been rebuilt
    // in another order meanwhile (a calendar's tasks that start together),
    // and the row read with the line would be another item's.
    *Effect = [target, items, Item] {
      if (!target) return;
      const int row = FindCustomRow(items, Item);
      if (row >= 0) items->AutomationSelectRow(row);
    };
    return kOk;
  }
  return kNoControl;
}

// Ctrl and a click on an item of a multi-selection view: the item joins the
// selection and becomes the current one.
QString AddToSelectionVerb(QWidget* Control, const QString& Item, std::function<void()>* Effect) {
  if (!Control->isVisible()) return kNoControl;
  if (!Control->isEnabled()) return kDisabled;
  auto* view = qobject_cast<QAbstractItemView*>(Control);
  if (!view) return kNoControl;
  // Only views that keep several rows selected can take the "add" form.
  if (view->selectionMode() != QAbstractItemView::ExtendedSelection &&
      view->selectionMode() != QAbstractItemView::MultiSelection)
    return QStringLiteral("error single selection");
  const QPersistentModelIndex index(FindItem(view, Item));
  if (!index.isValid()) return kNoItem;
  QPointer<QAbstractItemView> target(view);
  *Effect = [target, index] {
    if (!target || !index.isValid() || !target->selectionModel()) return;
    if (auto* tree = qobject_cast<QTreeView*>(target.data()))
      for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) tree->expand(p);
    target->scrollTo(index);
    // With row selection, the whole row joins the selection; otherwise NoUpdate adds no extra
    // flag, and only the cell is selected.
    const QItemSelectionModel::SelectionFlags rows =
        target->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                      : QItemSelectionModel::NoUpdate;
    // Select without Clear keeps what was already selected, as Ctrl and a click do.
    target->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | rows);
  };
  return kOk;
}

// Where an item of a view or custom-drawn widget is, and the widget that
// takes the mouse there; false when there is no such item.
struct ItemSpot {
  // Copied into an effect, where the QPointer and the persistent index show whether the widget or
  // the item has gone by the time it runs. index is used for item views, row for custom-drawn
  // widgets.
  QPointer<QWidget> control;
  QPersistentModelIndex index;
  int row = -1;
  // The empty space of an item view below its rows.
  bool empty = false;
};

// A point of a view's empty space below its rows; false when rows fill it.
bool EmptySpace(QAbstractItemView* View, QPoint& Point) {
  const QRect area = View->viewport()->rect();
  // A point 4 pixels in from the viewport's left and bottom edges. It counts only when the
  // viewport is taller than 8 pixels and no item lies under it.
  Point = QPoint(area.left() + 4, area.bottom() - 4);
  return area.height() > 8 && !View->indexAt(Point).isValid();
}

// An empty Item names a view's empty space; for a custom-drawn widget it is looked up as a row
// like any other text.
QString FindSpot(QWidget* Control, const QString& Item, ItemSpot& Spot) {
  if (!Control->isVisible()) return kNoControl;
  if (!Control->isEnabled()) return kDisabled;
  Spot.control = Control;
  if (auto* view = qobject_cast<QAbstractItemView*>(Control)) {
    if (Item.isEmpty()) {
      QPoint point;
      Spot.empty = true;
      // Only the answer is taken here; AimAt finds the point again when the effect runs, after the
      // rows may have moved.
      return EmptySpace(view, point) ? kOk : kNoItem;
    }
    Spot.index = FindItem(view, Item);
    return Spot.index.isValid() ? kOk : kNoItem;
  }
  if (IUiAutomationItems* items = ItemsOf(Control)) {
    Spot.row = FindCustomRow(items, Item);
    return Spot.row >= 0 ? kOk : kNoItem;
  }
  return kNoControl;
}

// How aiming at an item treats the selection: a press selects the item
// alone, a press on a row of a selection keeps it (a drag of them all, or a
// right-click's menu for them all), and a drag passing over an item leaves
// the selection alone.
enum class TAim { Select, KeepSelected, Over };

// Answers the widget and the point in it to aim at, selecting as Aim says.
QWidget* AimAt(const ItemSpot& Spot, QPoint& Point, TAim Aim = TAim::Select) {
  if (!Spot.control) return nullptr;
  if (auto* view = qobject_cast<QAbstractItemView*>(Spot.control.data())) {
    // The empty point is measured again at effect time; if rows now fill the view, nothing is
    // aimed at.
    if (Spot.empty) return EmptySpace(view, Point) ? view->viewport() : nullptr;
    if (!Spot.index.isValid()) return nullptr;
    const bool selected = view->selectionModel() && view->selectionModel()->isSelected(Spot.index);
    // Select always selects the item alone; KeepSelected does so only when the item is not already
    // selected.
    if (Aim == TAim::Select || (Aim == TAim::KeepSelected && !selected)) {
      SelectIndex(view, Spot.index);
    } else if (Aim == TAim::KeepSelected) {
      // A press on a selected row moves the focus and leaves the selection.
      view->scrollTo(Spot.index);
      // NoUpdate moves the current item without touching the selection.
      view->selectionModel()->setCurrentIndex(Spot.index, QItemSelectionModel::NoUpdate);
    } else {
      // In sight, as a drag's hover opens and scrolls a view.
      if (auto* tree = qobject_cast<QTreeView*>(view))
        for (QModelIndex p = Spot.index.parent(); p.isValid(); p = p.parent()) tree->expand(p);
      view->scrollTo(Spot.index);
    }
    // The point is the item's centre in viewport coordinates, so the viewport is the widget that
    // gets the events.
    Point = view->visualRect(Spot.index).center();
    return view->viewport();
  }
  IUiAutomationItems* items = ItemsOf(Spot.control);
  // Relies on ItemsOf answering for the control, as it did when FindSpot resolved the row.
  if (Aim != TAim::Over) items->AutomationSelectRow(Spot.row);
  Point = items->AutomationRowRect(Spot.row).center();
  return Spot.control;
}

void ContextEffect(const ItemSpot& Spot) {
  QPoint point;
  // A right-click within a selection keeps it, as the press before it does.
  QWidget* widget = AimAt(Spot, point, TAim::KeepSelected);
  if (!widget) return;
  // The menu event goes to the viewport or the widget at the item's centre, with the matching
  // screen position.
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, widget->mapToGlobal(point));
  QCoreApplication::sendEvent(widget, &event);
}

void DragEffect(const ItemSpot& From, const ItemSpot& To, bool Copy) {
  QPoint unused;
  // Nothing is dragged from empty space. Aiming first with KeepSelected makes the pressed row part
  // of a selection of several rows, as a press before a real drag does.
  if (From.empty || !AimAt(From, unused, TAim::KeepSelected)) return;
  std::unique_ptr<QMimeData> data;
  // The rows dragged: the selected ones, as a view drags them.
  QList<QPersistentModelIndex> dragged;
  if (auto* view = qobject_cast<QAbstractItemView*>(From.control.data())) {
    // The view's selected cells, or, with none selected, every column of the pressed row.
    QModelIndexList cells = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
    if (cells.isEmpty())
      for (int c = 0; c < view->model()->columnCount(From.index.parent()); ++c)
        cells.append(QModelIndex(From.index).siblingAtColumn(c));
    // Sorted with QModelIndex's ordering; the column-0 cells then stand for the dragged rows.
    std::sort(cells.begin(), cells.end());
    for (const QModelIndex& cell : cells)
      if (cell.column() == 0) dragged.append(cell);
    // The payload is built from every selected cell, as a view does.
    data.reset(view->model()->mimeData(cells));
  } else {
    data.reset(ItemsOf(From.control)->AutomationMimeData(From.row));
  }
  if (!data) return;
  QPoint point;
  QWidget* target = AimAt(To, point, TAim::Over);
  if (!target) return;
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  // Ctrl marks the drop as a copy, as it does in a real drag.
  const Qt::KeyboardModifiers modifiers = Copy ? Qt::ControlModifier : Qt::NoModifier;
  QDragEnterEvent enter(point, actions, data.get(), Qt::LeftButton, modifiers);
  enter.setDropAction(Copy ? Qt::CopyAction : Qt::MoveAction);
  QCoreApplication::sendEvent(target, &enter);
  // A target that refuses the enter gets nothing more.
  if (!enter.isAccepted()) return;
  QDragMoveEvent move(point, actions, data.get(), Qt::LeftButton, modifiers);
  move.setDropAction(Copy ? Qt::CopyAction : Qt::MoveAction);
  QCoreApplication::sendEvent(target, &move);
  // A target that refuses the move gets a leave, so it can clear any hover state.
  if (!move.isAccepted()) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    return;
  }
  QDropEvent drop(QPointF(point), actions, data.get(), Qt::LeftButton, modifiers);
  // The drop carries the action the target settled on during the move.
  drop.setDropAction(move.dropAction());
  QCoreApplication::sendEvent(target, &drop);
  // A move takes the dragged rows away from where they came from, as the
  // end of a real drag does.
  auto* source = qobject_cast<QAbstractItemView*>(From.control.data());
  if (!drop.isAccepted() || drop.dropAction() != Qt::MoveAction || !source) return;
  // Removed from the last row back, so that a removal does not shift rows still to be removed
  // under the same parent; indexes that went away during the drop are skipped.
  for (qsizetype i = dragged.size() - 1; i >= 0; --i)
    if (dragged[i].isValid()) source->model()->removeRow(dragged[i].row(), dragged[i].parent());
}

QString KeyVerb(QWidget* Window, QWidget* Control, const QString& Keys, std::function<void()>* Effect) {
  // Portable text such as "Ctrl+S", or a sequence of combinations separated by commas such as
  // "Ctrl+K, Ctrl+D"; any key the parser does not know makes the whole command bad.
  const QKeySequence sequence = QKeySequence::fromString(Keys, QKeySequence::PortableText);
  if (sequence.isEmpty()) return kBadCommand;
  for (int i = 0; i < sequence.count(); ++i)
    if (sequence[i].key() == Qt::Key_unknown) return kBadCommand;
  // The named control; with none, the window's focus widget; with neither, the window itself.
  QWidget* target = Control ? Control : (Window->focusWidget() ? Window->focusWidget() : Window);
  if (!target->isEnabled()) return kDisabled;
  QPointer<QWidget> window(Window), widget(target);
  *Effect = [window, widget, sequence] {
    for (int i = 0; i < sequence.count() && widget && window; ++i) {
      const QKeyCombination combination = sequence[i];
      const Qt::Key key = combination.key();
      const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
      // Alt+F4 closes the window directly instead of being sent as a key.
      if (key == Qt::Key_F4 && modifiers == Qt::AltModifier) {
        window->close();
        continue;
      }
      QString text;
      // Printable ASCII keys without Ctrl or Alt carry text. Letter keys are coded in capitals, so
      // the text is lower-cased unless Shift is held: Qt::Key_A gives "a" and Shift+A gives "A".
      if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        text = (modifiers & Qt::ShiftModifier) ? QString(QChar(key)) : QString(QChar(key)).toLower();
      else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
      else if (key == Qt::Key_Escape)
        text = QString(QChar(0x1b));
      QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
      QCoreApplication::sendEvent(widget, &press);
      // A press no widget accepted is matched, combination by combination, against shortcuts of
      // the window's descendant actions and its own actions; only the first enabled match is
      // triggered.
      if (!press.isAccepted() && window) {
        // Not taken by the widgets: a shortcut of the window's actions.
        const QList<QAction*> actions = window->findChildren<QAction*>() + window->actions();
        for (QAction* action : actions)
          if (action->isEnabled() && action->shortcuts().contains(QKeySequence(combination))) {
            action->trigger();
            break;
          }
      }
      // The press may have closed and deleted the widget, and then no release is sent.
      if (!widget) break;
      QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
      QCoreApplication::sendEvent(widget, &release);
    }
  };
  return kOk;
}

QString ActionVerb(const QString& Selector, std::function<void()>* Effect) {
  QWidget* window = nullptr;
  QString name = Selector;
  // Tries each colon from the left until the text before it names a window. "Main:File:Open" tries
  // the window "Main" first, then "Main:File"; if neither names a window, the whole selector is
  // the name looked up in the default window.
  for (qsizetype colon = Selector.indexOf(QLatin1Char(':')); colon > 0 && !window;
       colon = Selector.indexOf(QLatin1Char(':'), colon + 1)) {
    if ((window = FindWindow(Selector.left(colon)))) name = Selector.mid(colon + 1);
  }
  if (!window) window = DefaultWindow();
  if (!window) return kNoWindow;
  auto* menu = qobject_cast<QMenu*>(window);
  QAction* found = nullptr;
  for (QAction* a : WindowActions(window))
    if (OwnName(a) == name || (menu && StripMnemonic(a->text()) == name)) {
      found = a;
      break;
    }
  if (!found) return kNoControl;
  if (!found->isEnabled()) return kDisabled;
  QPointer<QAction> action(found);
  QPointer<QMenu> inMenu(menu);
  *Effect = [action, inMenu] {
    if (!action) return;
    if (inMenu) {
      // Through the menu, so that the menu closes and its caller sees the choice.
      inMenu->setActiveAction(action);
      // Return on the active action triggers it.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(inMenu, &press);
    } else {
      action->trigger();
    }
  };
  return kOk;
}

QString ScreenshotVerb(const QStringList& Words, const QString& Folder) {
  const QString name = Words[1];
  // The name must be non-empty and contain neither a slash nor "..", so the file lands in the
  // channel's folder.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String(".."))) return kBadCommand;
  QWidget* window = Words.size() > 2 ? FindWindow(Words[2]) : DefaultWindow();
  if (!window) return kNoWindow;
  // ".png" is added unless the name already ends in it, in any case: "main" becomes "main.png",
  // and "Main.PNG" stays as it is.
  const QString file = name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".png");
  if (!window->grab().save(QDir(Folder).filePath(file), "PNG")) return QStringLiteral("error cannot save");
  // What the picture shows, as the state lists it, for checks of its texts.
  QFile state(QDir(Folder).filePath(file.chopped(4) + QStringLiteral(".state.json")));
  if (!state.open(QIODevice::WriteOnly | QIODevice::Truncate) || state.write(SerializeUiAutomationWindowState(window)) < 0)
    return QStringLiteral("error cannot save");
  return kOk;
}

QString Channel::Run(const QString& Line, std::function<void()>* Effect) {
  QStringList words;
  // An unclosed quote, a quote glued to the text after it, or a blank line is a bad command.
  if (!SplitUiAutomationLine(Line, words) || words.isEmpty()) return kBadCommand;
  const QString verb = words[0];
  const qsizetype count = words.size();
  QWidget* window = nullptr;
  QWidget* control = nullptr;
  QString error;
  // Resolves words[1] as a selector, filling window and control, or error on failure.
  const auto control1 = [&]() { return FindControl(words[1], window, control, error); };

  if (verb == QLatin1String("state") && count == 1) {
    Publish();
    // Publishes now and answers "ok" with the serial; the serial stays the same when nothing has
    // changed since the last write.
    return kOk + QLatin1Char(' ') + QString::number(serial_);
  }
  if (verb == QLatin1String("click") && count == 2) return control1() ? ClickVerb(control, Effect) : error;
  if (verb == QLatin1String("text") && count == 3) return control1() ? TextVerb(control, words[2], Effect) : error;
  if (verb == QLatin1String("check") && count == 3) return control1() ? CheckVerb(control, words[2], Effect) : error;
  if (verb == QLatin1String("select") && count == 3)
    return control1() ? SelectVerb(control, words[2], Effect) : error;
  if (verb == QLatin1String("select") && count == 4) {
    if (words[3] != QLatin1String("add")) return kBadCommand;
    return control1() ? AddToSelectionVerb(control, words[2], Effect) : error;
  }
  if (verb == QLatin1String("action") && count == 2) return ActionVerb(words[1], Effect);
  if (verb == QLatin1String("key") && count == 3) {
    // "-" sends the keys to the default window's focus widget.
    if (words[1] == QLatin1String("-")) {
      window = DefaultWindow();
      if (!window) return kNoWindow;
    } else if (!control1()) {
      return error;
    }
    return KeyVerb(window, control, words[2], Effect);
  }
  // With no name, the default window is closed.
  if (verb == QLatin1String("close") && count <= 2) {
    window = count == 2 ? FindWindow(words[1]) : DefaultWindow();
    if (!window) return kNoWindow;
    QPointer<QWidget> target(window);
    *Effect = [target] {
      if (target) target->close();
    };
    return kOk;
  }
  if (verb == QLatin1String("answer") && count == 2) {
    // The button is matched by its text without mnemonics on the newest message box.
    QWidget* box = NewestMessageBox();
    if (!box) return kNoWindow;
    for (QAbstractButton* button : MessageBoxButtons(box)) {
      if (StripMnemonic(button->text()) != words[1]) continue;
      if (!button->isEnabled()) return kDisabled;
      QPointer<QAbstractButton> target(button);
      *Effect = [target] {
        if (target) target->click();
      };
      return kOk;
    }
    return kNoControl;
  }
  if (verb == QLatin1String("screenshot") && (count == 2 || count == 3)) return ScreenshotVerb(words, folder_);
  if (verb == QLatin1String("context") && count == 3) {
    if (!control1()) return error;
    ItemSpot spot;
    const QString answer = FindSpot(control, words[2], spot);
    // The spot is copied into the effect and aimed at only when the effect runs.
    if (answer == kOk) *Effect = [spot] { ContextEffect(spot); };
    return answer;
  }
  if (verb == QLatin1String("hover") && count == 2) {
    if (!control1()) return error;
    if (!control->isVisible()) return kNoControl;
    QPointer<QWidget> target(control);
    *Effect = [target] {
      if (!target) return;
      // The mouse comes in and rests at the middle: the help event is what
      // shows a tool tip (or a screen tip) there.
      const QPoint point = target->rect().center();
      const QPoint global = target->mapToGlobal(point);
      const QPointF local(point);
      // The help event shows any tool tip; the target is checked again between the two events,
      // since the enter handler could delete it.
      QEnterEvent enter{local, local, QPointF(global)};
      QCoreApplication::sendEvent(target, &enter);
      if (!target) return;
      QHelpEvent help(QEvent::ToolTip, point, global);
      QCoreApplication::sendEvent(target, &help);
    };
    return kOk;
  }
  if (verb == QLatin1String("drag") && (count == 5 || count == 6)) {
    // A sixth word must be "copy"; anything else is a bad command.
    if (count == 6 && words[5] != QLatin1String("copy")) return kBadCommand;
    ItemSpot from, to;
    if (!control1()) return error;
    QString answer = FindSpot(control, words[2], from);
    if (answer != kOk) return answer;
    // The second lookup overwrites window and control; the source is already held in from.
    if (!FindControl(words[3], window, control, error)) return error;
    answer = FindSpot(control, words[4], to);
    if (answer != kOk) return answer;
    const bool copy = count == 6;
    *Effect = [from, to, copy] { DragEffect(from, to, copy); };
    return kOk;
  }
  // Reached only when no built-in verb matched both its name and its word count, so an added verb
  // that shares a built-in name is used only for other counts. It gets the words after the verb.
  if (auto it = verbs_.find(verb); it != verbs_.end()) return it.value()(words.mid(1), Effect);
  return kBadCommand;
}

}  // namespace

namespace uiautomation {

// A visible popup first, then a visible modal window, then the active window; otherwise the only
// visible window, or null when there are several.
QWidget* DefaultWindow() {
  if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->isVisible()) return popup;
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  const QList<QWidget*> windows = VisibleWindows();
  return windows.size() == 1 ? windows.front() : nullptr;
}

// Three full passes from the end of VisibleWindows' list: object name, then class name, then
// window title. A window matched by name anywhere wins over one matched by class.
QWidget* FindWindow(const QString& Name) {
  if (Name.isEmpty()) return nullptr;
  const QList<QWidget*> windows = VisibleWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (OwnName(*it) == Name) return *it;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (QLatin1String((*it)->metaObject()->className()) == Name) return *it;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->windowTitle() == Name) return *it;
  return nullptr;
}

QWidget* NewestMessageBox() {
  // The active modal window wins when it is a message box; otherwise the search runs from the end
  // of the visible windows.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && IsMessageBox(modal))
    return modal;
  const QList<QWidget*> windows = VisibleWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (IsMessageBox(*it)) return *it;
  return nullptr;
}

namespace {

// The first widget of the window, in tree order, whose path is Path or ends
// with "/" + Path; a whole path wins over a tail.
QWidget* FindInWindow(QWidget* Window, const QString& Path) {
  // Widgets without a name add no part to the path, so their children carry on their parent's
  // prefix. Nested windows and everything inside them are skipped.
  QWidget* tail = nullptr;
  std::function<QWidget*(QObject*, const QString&)> walk = [&](QObject* parent, const QString& prefix) -> QWidget* {
    for (QObject* child : parent->children()) {
      if (!child->isWidgetType()) continue;
      auto* widget = static_cast<QWidget*>(child);
      if (widget->isWindow()) continue;
      const QString name = OwnName(widget);
      QString path = prefix;
      if (!name.isEmpty()) {
        path = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        if (path == Path) return widget;
        // Here path differs from Path, so it is longer, and the character just before the tail
        // exists. "panel/ok" is kept as a tail for "ok", but "panelok" is not.
        if (!tail && path.endsWith(Path) && path.at(path.size() - Path.size() - 1) == QLatin1Char('/')) tail = widget;
      }
      if (QWidget* found = walk(widget, path)) return found;
    }
    return nullptr;
  };
  QWidget* exact = walk(Window, QString());
  return exact ? exact : tail;
}

}  // namespace

bool FindControl(const QString& Selector, QWidget*& Window, QWidget*& Control, QString& Error) {
  Window = nullptr;
  Control = nullptr;
  QString path = Selector;
  // The same colon scan as the action verb: the first prefix that names a window splits the
  // selector.
  for (qsizetype colon = Selector.indexOf(QLatin1Char(':')); colon > 0 && !Window;
       colon = Selector.indexOf(QLatin1Char(':'), colon + 1)) {
    if ((Window = FindWindow(Selector.left(colon)))) path = Selector.mid(colon + 1);
  }
  if (!Window) Window = DefaultWindow();
  if (!Window) {
    Error = kNoWindow;
    return false;
  }
  // A selector ending in a colon leaves an empty path and finds no control.
  if (path.isEmpty() || !(Control = FindInWindow(Window, path))) {
    Error = kNoControl;
    return false;
  }
  return true;
}

QModelIndex FindItem(QAbstractItemView* View, const QString& Item) {
  QAbstractItemModel* model = View->model();
  if (!model || Item.isEmpty()) return QModelIndex();
  const QModelIndex root = View->rootIndex();
  const auto text = [](const QModelIndex& i) { return i.data(Qt::DisplayRole).toString(); };
  // "a>b>c" walks column 0 level by level from the view's root; at each level the first row whose
  // display text matches is taken.
  if (Item.contains(QLatin1Char('>'))) {
    QModelIndex parent = root;
    for (const QString& part : Item.split(QLatin1Char('>'))) {
      QModelIndex found;
      for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row)
        if (text(model->index(row, 0, parent)) == part) found = model->index(row, 0, parent);
      if (!found.isValid()) return QModelIndex();
      parent = found;
    }
    return parent;
  }
  // "#n" counts rows depth-first, parent before children, across every level, collapsed branches
  // included. With A holding A1, followed by B, "#0" is A, "#1" is A1 and "#2" is B.
  int wanted = -1;
  if (Item.startsWith(QLatin1Char('#'))) {
    bool number = false;
    wanted = Item.mid(1).toInt(&number);
    if (!number || wanted < 0) return QModelIndex();
  }
  int seen = 0;
  std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> QModelIndex {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      // Otherwise the first row, in the same order, whose display text equals Item.
      if (wanted >= 0 ? seen == wanted : text(index) == Item) return index;
      ++seen;
      if (model->hasChildren(index))
        if (QModelIndex found = walk(index); found.isValid()) return found;
    }
    return QModelIndex();
  };
  return walk(root);
}

// "#n" picks by position within the row count; any other item picks the first row whose first cell
// equals it.
int FindCustomRow(IUiAutomationItems* Items, const QString& Item) {
  const int count = Items->AutomationRowCount();
  if (Item.startsWith(QLatin1Char('#'))) {
    bool number = false;
    const int n = Item.mid(1).toInt(&number);
    return number && n >= 0 && n < count ? n : -1;
  }
  for (int row = 0; row < count; ++row)
    if (Items->AutomationRowCells(row).value(0) == Item) return row;
  return -1;
}

}  // namespace uiautomation

// Splits on whitespace. A double-quoted word may hold spaces, and inside it a backslash escapes
// only a quote or a backslash: text name "a \"b\"" gives text, name and a "b". Empty quotes give
// an empty word. Fails on an unclosed quote or on text directly after a closing quote.
bool SplitUiAutomationLine(const QString& Line, QStringList& Words) {
  Words.clear();
  qsizetype i = 0;
  const qsizetype n = Line.size();
  while (true) {
    while (i < n && Line[i].isSpace()) ++i;
    if (i >= n) return true;
    QString word;
    if (Line[i] == QLatin1Char('"')) {
      ++i;
      bool closed = false;
      while (i < n) {
        const QChar c = Line[i++];
        if (c == QLatin1Char('"')) {
          closed = true;
          break;
        }
        // Any other backslash is kept as written, so "a\n" keeps both characters.
        if (c == QLatin1Char('\\') && i < n && (Line[i] == QLatin1Char('"') || Line[i] == QLatin1Char('\\'))) {
          word.append(Line[i++]);
          continue;
        }
        word.append(c);
      }
      if (!closed) return false;
      if (i < n && !Line[i].isSpace()) return false;
    } else {
      while (i < n && !Line[i].isSpace()) word.append(Line[i++]);
    }
    Words.append(word);
  }
}

// Under a root folder taken from the environment, each process gets its own folder named by its
// process id, with mode 0700. The call returns true at once when the channel already exists.
bool InstallUiAutomation(const char* FallbackVariable) {
  if (g_channel) return true;
  if (!qApp) return false;
  QByteArray root = qgetenv("DUSKLANE_UI_AUTOMATION");
  if (root.isEmpty() && FallbackVariable) root = qgetenv(FallbackVariable);
  if (root.isEmpty()) return false;
  ::mkdir(root.constData(), 0700);
  const QByteArray folder = root + '/' + QByteArray::number(getpid());
  // An existing folder is accepted here and inspected next.
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
  // Ours and a folder, not a link someone left there.
  struct stat info {};
  // lstat does not follow a symbolic link, so a link fails the directory test; the folder must
  // also belong to the effective user.
  if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  ::chmod(folder.constData(), 0700);
  g_channel = new Channel(QFile::decodeName(folder), qApp);
  // The first state is written at once, before any tick of the timer.
  g_channel->Publish();
  return true;
}

bool UiAutomationActive() { return !g_channel.isNull(); }

QString UiAutomationFolder() { return g_channel ? g_channel->Folder() : QString(); }

void SetExtras(std::function<void(QJsonObject&)> Extras) {
  if (g_channel) g_channel->extras_ = std::move(Extras);
}

void AddVerb(const QString& Verb, UiAutomationVerb Handler) {
  if (g_channel) g_channel->verbs_.insert(Verb, std::move(Handler));
}

void PublishUiAutomationState() {
  if (g_channel) g_channel->Publish();
}

QByteArray SerializeUiAutomationState() {
  // An in-memory copy of the state, whose header carries serial 0.
  return SerializeHeader(0) +
         SerializeBody(g_channel ? g_channel->extras_ : std::function<void(QJsonObject&)>(),
                       g_channel ? g_channel->opened_ : QStringList());
}

QByteArray SerializeUiAutomationWindowState(QWidget* Window) {
  // One window's state, without extras or opened addresses.
  return SerializeHeader(0) + SerializeBody(std::function<void(QJsonObject&)>(), QStringList(), Window);
}

bool OpenWebAddress(const QUrl& Address) {
  const QString scheme = Address.scheme().toLower();
  // Only valid http and https addresses are taken. Under automation the address is recorded and
  // published instead of opened, and the call reports success.
  if (!Address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  if (g_channel) {
    g_channel->opened_.append(Address.toString());
    g_channel->Publish();
    return true;
  }
  return QDesktopServices::openUrl(Address);
}
