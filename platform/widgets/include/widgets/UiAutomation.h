// The UI automation channel, for tests only. Off unless DUSKLANE_UI_AUTOMATION
// names a folder; then <folder>/<pid>/ (mode 0700) holds state.json, what the
// program shows, and the owner-only Unix socket "control", which takes one
// command a line and answers "ok" or "error <why>".
//
// state.json is rewritten (by rename) every 100 ms and after each command
// line, when it changed. Top level: "program", "pid", "serial" (one more at
// every change), "windows", "messageBoxes", "trayIcons", "openedAddresses"
// and the keys of the program's extras. Tool tips are not windows there; a
// tip window with the property "uiAutomationListed" (a screen tip) is. The top-level keys stand one a line;
// nested values are compact JSON, one window, widget or row a line. Each of
// "trayIcons" holds "name", "toolTip", "visible" and "balloons": what the
// program listed in the icon's property "balloons" (maps of "title", "text",
// "kind" and "timeOut"), oldest first. A visible text control (label,
// button, check box, group box) also gives "needs" ([width, height] its text
// takes whole), "shown" (the part its parents leave, where less than its
// "geometry"), "scrolled": true inside a scroll area (whose viewport cuts it
// on purpose) and "elided": true where it has the property
// "uiAutomationElided" (it cuts its text on purpose), "floating": true
// inside a drop-down with the property "uiAutomationFloating" (it covers the
// window below on purpose); tree and table views give "headers" (text,
// width, needs) of their visible sections. Tree views and custom-drawn item
// widgets give "cut" (text, needs, has): the texts of their visible cells or
// bars whose first word is not drawn whole, as drawn (cut short by the
// ellipsis, or without the room of the word; a view with the property
// "uiAutomationElided" gives none).
//
// Command lines are UTF-8 words separated by blanks; a word with blanks is
// quoted ("a b"), with \" and \\ inside. SEL is [WINDOW:]NAME[/NAME...]:
// WINDOW is a top-level window's object name, class or exact title (without
// it: the open popup menu, else the active modal window, else the active
// window, else the only visible one); the names are object names, the last
// one or a tail of the path being enough. Verbs:
//   click SEL                 a button, as a user's click
//   text SEL VALUE            a line, text or spin box edit, or an editable combo
//   check SEL 0|1             a check box, radio button or checkable group box
//   select SEL ITEM           combo, tab, item view or custom-drawn widget; ITEM
//                             is a text, "#n" (row n from 0, depth first) or a
//                             tree path "A>B>C"
//   select SEL ITEM add       adds the item to a multi-selection view's
//                             selection (Ctrl and a click)
//   action [WINDOW:]NAME      triggers a window's action (name, or text in a menu)
//   key SEL|- KEYS            "Esc", "Return", "F1", "Alt+F4" (the close box)...
//   close [WINDOW]            as the close box
//   answer CAPTION            clicks a button of the newest message box
//   screenshot NAME [WINDOW]  a PNG of the window into the pid folder, and
//                             beside it NAME.state.json, the window's state
//   state                     "ok <serial>" once the state is written
//   context SEL ITEM          a right-click on an item (its menu then shows);
//                             on an item of a selection, the selection stays
//   drag SEL ITEM SEL ITEM [copy]   a drop of one item onto another (Ctrl: copy);
//                             an item of a selection drags the whole selection
//   hover SEL                 the mouse rests on a control (its tip then shows)
//   In "context" and in the target of "drag", ITEM "" is the empty space below
//   an item view's rows ("error no item" when its rows fill it).
// The checks answer at once; the effect runs afterwards from the event loop,
// so a click that opens a modal dialog still answers. Answers: "ok",
// "error bad command", "error no window", "error no control", "error no item",
// "error disabled", "error read-only", or another "error <text>".
//
// A password edit is never read: its "text" is "" and it shows "masked": true.
#pragma once

#include <QByteArray>
#include <QList>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QFontMetricsF;
class QWidget;

class QMimeData;
class QModelIndex;
class QStyleOptionViewItem;

// A custom-drawn widget (one that paints its rows itself) publishes its rows
// and takes "select", "context" and "drag" through this interface; the
// channel finds it on a widget by dynamic_cast.
// A text that a widget draws shorter than its first word: what it needs
// across and what it has.
struct TUiAutomationCutText {
  QString Text;
  int Needs = 0;
  int Has = 0;
};

// Whether Drawn, what a widget draws of Text in Has pixels across (cut
// short with an ellipsis, say), shows Text's first word whole: when not,
// the entry for "cut" (Needs: the word, and the ellipsis after it where
// Text goes on). A text without a word is never cut.
std::optional<TUiAutomationCutText> UiAutomationFirstWordCut(const QString& Text, const QString& Drawn,
                                                             const QFontMetricsF& Metrics, int Has);

class IUiAutomationItems {
 public:
  virtual ~IUiAutomationItems() = default;
  virtual int AutomationRowCount() const = 0;
  virtual QStringList AutomationRowCells(int Row) const = 0;
  // The current row, -1 for none.
  virtual int AutomationCurrentRow() const = 0;
  virtual void AutomationSelectRow(int Row) = 0;
  // Where the row is drawn, in the widget's coordinates.
  virtual QRect AutomationRowRect(int Row) const = 0;
  // What a drag of the row carries (the caller owns it); null: not draggable.
  virtual QMimeData* AutomationMimeData(int /*Row*/) const { return nullptr; }
  // The texts it shows now that lack the room of their first word.
  virtual QList<TUiAutomationCutText> AutomationCutTexts() const { return {}; }
};

// An item delegate that changes what a cell shows (a picture alone, say)
// lets the automation state see the cell as it draws it.
class IUiAutomationCellOption {
 public:
  virtual ~IUiAutomationCellOption() = default;
  virtual void AutomationInitStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const = 0;
};

// Starts the channel when DUSKLANE_UI_AUTOMATION (or, when that is unset, the
// variable named by FallbackVariable) names a folder. Call it once the
// QApplication exists; the channel ends with it. True when it runs.
bool InstallUiAutomation(const char* FallbackVariable = nullptr);
bool UiAutomationActive();
// The folder of this process (<folder>/<pid>), empty when off.
QString UiAutomationFolder();

// The program's own top-level keys, asked for at every serialization.
void SetExtras(std::function<void(QJsonObject&)> Extras);

// A program's own verb. The handler checks the words after the verb and
// answers ("ok", "error ..."); an effect it sets in *Effect runs afterwards,
// from the event loop.
using UiAutomationVerb = std::function<QString(const QStringList& Arguments, std::function<void()>* Effect)>;
void AddVerb(const QString& Verb, UiAutomationVerb Handler);

// Serializes and writes the state at once (when it changed).
void PublishUiAutomationState();

// The whole state as state.json holds it, serial 0; works with the channel
// off too (for measuring).
QByteArray SerializeUiAutomationState();
// The same for one window alone, with no extras (what a screenshot of it
// shows; the "screenshot" verb saves it beside the picture as
// NAME.state.json).
QByteArray SerializeUiAutomationWindowState(QWidget* Window);

// Opens a web address (http and https only; false for any other). With the
// channel on, the address is recorded under "openedAddresses" and nothing
// starts.
bool OpenWebAddress(const QUrl& Address);

// Splits a command line into words (quotes, \" and \\); false when a quote
// is left open.
bool SplitUiAutomationLine(const QString& Line, QStringList& Words);
