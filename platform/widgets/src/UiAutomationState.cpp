// The automation channel's state.json: written straight into one buffer in
// a single walk over each window's widgets, so that a large window costs
// little. Item views give their first rows only.
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include "UiAutomationInternal.h"
#include "widgets/RibbonGroup.h"
#include "widgets/UiAutomation.h"

namespace uiautomation {
namespace {

// Caps how many rows one item view or custom list writes into "rows", and how many displayed rows
// CutCells inspects; "rowCount" still gives the full top-level count when rows are left out.
constexpr int kMaxRows = 500;
// Name of the property in which VisibleWindows keeps the order number it gave each window; the
// number stays on the widget across calls.
const char kSequence[] = "uiAutomationSequence";

void AppendString(QByteArray& Out, const QString& Text) {
  static const char kHex[] = "0123456789abcdef";
  const QByteArray bytes = Text.toUtf8();
  Out.append('"');
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      Out.append('\\');
      Out.append(c);
    } else if (c == '\n') {
      Out.append("\\n");
    } else if (c == '\r') {
      Out.append("\\r");
    } else if (c == '\t') {
      Out.append("\\t");
    } else if (u < 0x20) {
      Out.append("\\u00");
      Out.append(kHex[u >> 4]);
      Out.append(kHex[u & 15]);
    } else {
      Out.append(c);
    }
  }
  Out.append('"');
}

// Integers are written in plain decimal; the double overload below writes the shortest form that
// reads back as the same value.
void AppendNumber(QByteArray& Out, qint64 Value) { Out.append(QByteArray::number(Value)); }
void AppendNumber(QByteArray& Out, double Value) {
  Out.append(QByteArray::number(Value, 'g', QLocale::FloatingPointShortest));
}
void AppendBool(QByteArray& Out, bool Value) { Out.append(Value ? "true" : "false"); }

// ,"key":
void Key(QByteArray& Out, const char* Name) {
  Out.append(",\"");
  Out.append(Name);
  Out.append("\":");
}

void AppendRect(QByteArray& Out, const QRect& R) {
  Out.append('[');
  AppendNumber(Out, qint64(R.x()));
  Out.append(',');
  AppendNumber(Out, qint64(R.y()));
  Out.append(',');
  AppendNumber(Out, qint64(R.width()));
  Out.append(',');
  AppendNumber(Out, qint64(R.height()));
  Out.append(']');
}

// Writes a QJsonValue in the same compact JSON as the hand-written parts. A double that equals its
// qint64 conversion is written as an integer, so 3.0 appears as 3 while 2.5 stays 2.5. Arrays and
// objects recurse member by member, and null, undefined or any other type gives null.
void AppendValue(QByteArray& Out, const QJsonValue& Value) {
  switch (Value.type()) {
    case QJsonValue::Bool: AppendBool(Out, Value.toBool()); break;
    case QJsonValue::Double: {
      const double d = Value.toDouble();
      if (d == static_cast<double>(static_cast<qint64>(d))) AppendNumber(Out, static_cast<qint64>(d));
      else AppendNumber(Out, d);
      break;
    }
    case QJsonValue::String: AppendString(Out, Value.toString()); break;
    case QJsonValue::Array: {
      Out.append('[');
      bool first = true;
      for (const QJsonValue& item : Value.toArray()) {
        if (!first) Out.append(',');
        first = false;
        AppendValue(Out, item);
      }
      Out.append(']');
      break;
    }
    case QJsonValue::Object: {
      Out.append('{');
      const QJsonObject object = Value.toObject();
      bool first = true;
      for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first) Out.append(',');
        first = false;
        AppendString(Out, it.key());
        Out.append(':');
        AppendValue(Out, it.value());
      }
      Out.append('}');
      break;
    }
    default: Out.append("null"); break;
  }
}

// NoIcon, and any icon not listed, gives an empty name.
QString IconName(const QMessageBox* Box) {
  switch (Box->icon()) {
    case QMessageBox::Information: return QStringLiteral("information");
    case QMessageBox::Warning: return QStringLiteral("warning");
    case QMessageBox::Critical: return QStringLiteral("critical");
    case QMessageBox::Question: return QStringLiteral("question");
    default: return QString();
  }
}

// The state of a window's widgets, written in one walk.
class WidgetWriter {
 public:
  // Out is the buffer shared with WriteWindow and is written in place; Window is the frame in
  // which every geometry is given.
  WidgetWriter(QByteArray& Out, QWidget* Window) : out_(Out), window_(Window) {}

  // Visits Parent's children depth first in child order, writing each widget that qualifies and
  // collecting named actions met on the way. A child widget that is itself a window is skipped
  // together with everything under it, since each visible window is written separately.
  void Walk(QObject* Parent, const QString& Prefix, bool Internal) {
    for (QObject* child : Parent->children()) {
      if (auto* action = qobject_cast<QAction*>(child)) {
        if (!OwnName(action).isEmpty()) actions_.append(action);
        continue;
      }
      if (!child->isWidgetType()) continue;
      auto* widget = static_cast<QWidget*>(child);
      if (widget->isWindow()) continue;
      const QString name = OwnName(widget);
      // An unnamed widget adds nothing to the path, so its descendants hang off the nearest named
      // ancestor: under prefix "main", a child named "ok" gets "main/ok", while an unnamed child
      // keeps "main" and its own child "x" becomes "main/x".
      const QString path = name.isEmpty() ? Prefix : (Prefix.isEmpty() ? name : Prefix + QLatin1Char('/') + name);
      // A named widget is always written, even when hidden or inside a combo or spin box; an
      // unnamed one only when it is outside those, visible, and of a kind IsControl accepts.
      if (!name.isEmpty() || (!Internal && widget->isVisible() && IsControl(widget))) Write(widget, name, path);
      // The parts of a combo or spin box are its own.
      const bool inside = Internal || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
      Walk(widget, path, inside);
    }
  }

  // The named actions found during Walk, in the order met; empty until Walk has run.
  const QList<QAction*>& Actions() const { return actions_; }

 private:
  // Scroll bars and headers are rejected before the positive list is checked, so a scroll bar,
  // though a QAbstractSlider, is never written unless it has a name.
  static bool IsControl(QWidget* W) {
    if (qobject_cast<QScrollBar*>(W) || qobject_cast<QHeaderView*>(W)) return false;
    return qobject_cast<QAbstractButton*>(W) || qobject_cast<QLineEdit*>(W) || qobject_cast<QTextEdit*>(W) ||
           qobject_cast<QPlainTextEdit*>(W) || qobject_cast<QComboBox*>(W) || qobject_cast<QAbstractSpinBox*>(W) ||
           qobject_cast<QAbstractSlider*>(W) || qobject_cast<QLabel*>(W) || qobject_cast<QTabBar*>(W) ||
           qobject_cast<QProgressBar*>(W) || qobject_cast<QAbstractItemView*>(W) || qobject_cast<QGroupBox*>(W) ||
           ItemsOf(W) != nullptr;
  }

  // Writes one widget object: path, class, name, its content fields, enabled, visible and
  // geometry, then the room fields for visible widgets only. first_ decides whether a comma
  // precedes the object within the window's "widgets" array.
  void Write(QWidget* W, const QString& Name, const QString& Path) {
    out_.append(first_ ? "\n            {\"path\":" : ",\n            {\"path\":");
    first_ = false;
    AppendString(out_, Path);
    Key(out_, "class");
    out_.append('"');
    // The class name is appended without escaping; it comes from the meta-object as a C++
    // identifier.
    out_.append(W->metaObject()->className());
    out_.append('"');
    Key(out_, "name");
    AppendString(out_, Name);
    WriteContent(W);
    Key(out_, "enabled");
    AppendBool(out_, W->isEnabled());
    Key(out_, "visible");
    AppendBool(out_, W->isVisible());
    // The widget's top-left mapped into the window plus its own size, so nested widgets share one
    // coordinate space with their ancestors and with "shown".
    const QRect geometry(W->mapTo(window_, QPoint(0, 0)), W->size());
    Key(out_, "geometry");
    AppendRect(out_, geometry);
    if (W->isVisible()) WriteRoom(W, geometry);
    out_.append('}');
  }

  // What a text control needs to show its text whole ("needs": width and
  // height), the part of it that its parents leave to be seen ("shown",
  // only where that is less than its geometry), and "elided": true where it
  // cuts its text on purpose (the property "uiAutomationElided").
  void WriteRoom(QWidget* W, const QRect& Geometry) {
    QSize needs;
    if (auto* label = qobject_cast<QLabel*>(W)) needs = LabelNeeds(label);
    else if (auto* button = qobject_cast<QAbstractButton*>(W)) needs = ButtonNeeds(button);
    else if (auto* group = qobject_cast<QGroupBox*>(W)) needs = GroupNeeds(group);
    else if (auto* view = qobject_cast<QAbstractItemView*>(W)) {
      WriteHeaders(view);
      if (auto* tree = qobject_cast<QTreeView*>(view)) WriteCut(CutCells(tree));
    } else if (IUiAutomationItems* items = ItemsOf(W)) {
      WriteCut(items->AutomationCutTexts());
    }
    // Item views and custom-item widgets leave needs invalid, so after writing their headers or
    // cut texts they stop here without "needs", "shown" or the flags below.
    if (!needs.isValid()) return;
    Key(out_, "needs");
    out_.append('[');
    AppendNumber(out_, qint64(needs.width()));
    out_.append(',');
    AppendNumber(out_, qint64(needs.height()));
    out_.append(']');
    QRect shown = Geometry;
    bool scrolled = false;
    // Clips the widget's rect by each ancestor's rect, in window coordinates, up to the window,
    // then by the window's own rect: a label at [10,10,100,20] inside a parent at [0,0,60,40] is
    // shown as [10,10,50,20].
    for (QWidget* p = W->parentWidget(); p && p != window_; p = p->parentWidget()) {
      shown &= QRect(p->mapTo(window_, QPoint(0, 0)), p->size());
      scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(p);
    }
    shown &= window_->rect();
    if (shown != Geometry) {
      Key(out_, "shown");
      // When nothing of the widget is left the intersection is invalid, so a zero-size rect at the
      // widget's own top-left is written instead.
      AppendRect(out_, shown.isValid() ? shown : QRect(Geometry.topLeft(), QSize(0, 0)));
    }
    // What scrolls inside a scroll area is cut by its viewport on purpose.
    if (scrolled) {
      Key(out_, "scrolled");
      AppendBool(out_, true);
    }
    if (W->property("uiAutomationElided").toBool()) {
      Key(out_, "elided");
      AppendBool(out_, true);
    }
    // Inside a drop-down that floats over the window (the property
    // "uiAutomationFloating" on it): it covers what lies below on purpose.
    for (QWidget* p = W; p && p != window_; p = p->parentWidget())
      if (p->property("uiAutomationFloating").toBool()) {
        Key(out_, "floating");
        AppendBool(out_, true);
        break;
      }
  }

  // A ribbon button reports its caption as it lays it out, possibly on several lines; any other
  // tool button gives its plain text.
  static QString ShownText(QToolButton* Button) {
    if (auto* ribbon = qobject_cast<TRibbonButton*>(Button)) return ribbon->ShownCaption();
    return Button->text();
  }

  // A label with no text, or only whitespace, returns an invalid size, so no "needs" is written
  // for it.
  static QSize LabelNeeds(QLabel* Label) {
    if (Label->text().trimmed().isEmpty()) return QSize();
    if (!Label->wordWrap()) return Label->sizeHint();
    // A wrapped text needs its longest word across and, at the width it
    // has, the height of all its lines.
    const int height = Label->heightForWidth(Label->width());
    // The width comes from minimumSizeHint, the height from heightForWidth at the current width;
    // when heightForWidth returns a negative value the minimum hint's height is used.
    const QSize least = Label->minimumSizeHint();
    return QSize(least.width(), height < 0 ? least.height() : height);
  }

  // A button whose text is empty after mnemonic stripping returns an invalid size and gets no
  // "needs".
  static QSize ButtonNeeds(QAbstractButton* Button) {
    const QString text = StripMnemonic(Button->text());
    if (text.isEmpty()) return QSize();
    if (auto* tool = qobject_cast<QToolButton*>(Button)) {
      // An icon-only tool button that has an icon shows no text, so nothing is measured for it.
      if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) return QSize();
      // A tool button's text, on the lines it shows it (a large ribbon
      // button splits a caption of several words), and its picture.
      const QString shown = StripMnemonic(ShownText(tool));
      // Size with no flags measures every line of the shown text; 2 pixels are added across.
      QSize size = tool->fontMetrics().size(0, shown) + QSize(2, 0);
      // An icon beside the text adds its width and 4 pixels; an icon under the text adds its
      // height. With text measuring 40x15 and a 16x16 icon beside it, 42 across becomes 62 and the
      // height becomes 16.
      if (!tool->icon().isNull() && tool->toolButtonStyle() != Qt::ToolButtonTextOnly) {
        const QSize icon = tool->iconSize();
        if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
          size = QSize(std::max(size.width(), icon.width()), size.height() + icon.height());
        else
          size = QSize(size.width() + icon.width() + 4, std::max(size.height(), icon.height()));
      }
      return size;
    }
    // Check boxes and radio buttons use their size hint, which already counts the indicator.
    if (qobject_cast<QCheckBox*>(Button) || qobject_cast<QRadioButton*>(Button)) return Button->sizeHint();
    // A push or tool button: its text and picture, with the room its style
    // keeps around its contents (a little to either side where it cannot say).
    const QFontMetrics metrics = Button->fontMetrics();
    // One line of the stripped text: its advance across and the font's line height.
    int width = metrics.horizontalAdvance(text);
    int height = metrics.height();
    // Padding of 8 pixels across, kept when the style gives no valid contents rect.
    QSize padding(8, 0);
    if (auto* push = qobject_cast<QPushButton*>(Button)) {
      QStyleOptionButton option;
      option.initFrom(push);
      option.text = push->text();
      option.icon = push->icon();
      option.iconSize = push->iconSize();
      if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
      const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
      // The padding is the button's current width minus the width of the contents rect the style
      // computes for it.
      if (contents.isValid()) padding = QSize(push->width() - contents.width(), 0);
    }
    width += padding.width();
    if (!Button->icon().isNull()) {
      const QSize icon = Button->iconSize();
      const auto* tool = qobject_cast<QToolButton*>(Button);
      if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
        width = std::max(width, icon.width());
        height += icon.height();
      } else {
        width += icon.width() + 4;
        height = std::max(height, icon.height());
      }
    }
    return QSize(width, height);
  }

  // Measures only the title's width: the right edge, plus one, of the farther of the label rect
  // and, for a checkable box, the check box rect, both as the style places them in the group box's
  // coordinates. The height is fixed at 1.
  static QSize GroupNeeds(QGroupBox* Group) {
    const QString title = StripMnemonic(Group->title());
    if (title.isEmpty()) return QSize();
    QStyleOptionGroupBox option;
    option.initFrom(Group);
    option.text = Group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    if (Group->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    option.lineWidth = 1;
    option.textAlignment = Group->alignment();
    const QRect label = Group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, Group);
    const QRect check = Group->isCheckable()
                            ? Group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, Group)
                            : QRect();
    return QSize(std::max(label.right(), check.right()) + 1, 1);
  }

  // The visible header sections of an item view: text, width and what the
  // text needs ("headers").
  void WriteHeaders(QAbstractItemView* View) {
    // Only tree and table views have a header read here; any other view, a hidden header or a
    // header without a model writes no "headers" key.
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(View)) header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(View)) header = table->horizontalHeader();
    if (!header || header->isHidden() || !header->model()) return;
    Key(out_, "headers");
    out_.append('[');
    bool first = true;
    const QFontMetrics metrics(header->font());
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Sections are walked in visual order and hidden ones are skipped, while text and width are
    // read by logical index.
    for (int visual = 0; visual < header->count(); ++visual) {
      const int section = header->logicalIndex(visual);
      if (header->isSectionHidden(section)) continue;
      const QString text = header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
      out_.append(first ? "{\"text\":" : ",{\"text\":");
      first = false;
      AppendString(out_, text);
      Key(out_, "width");
      AppendNumber(out_, qint64(header->sectionSize(section)));
      Key(out_, "needs");
      // The text with the style's margins, and the sort arrow where it shows.
      int needs = text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + 2 * margin;
      // With text 50 pixels wide and a margin of 4, needs is 58; when the sort arrow sits on this
      // section and its mark is 12 wide, needs becomes 74.
      if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
        needs += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
      AppendNumber(out_, qint64(needs));
      // The elided flag belongs to the whole header and is repeated on each section it writes.
      if (header->property("uiAutomationElided").toBool()) {
        Key(out_, "elided");
        AppendBool(out_, true);
      }
      out_.append('}');
    }
    out_.append(']');
  }

  // The visible cells of a tree view (group rows that span it aside) whose
  // text, as their delegate and the style draw it, does not show its first
  // word whole.
  static QList<TUiAutomationCutText> CutCells(QTreeView* Tree) {
    QList<TUiAutomationCutText> cut;
    // Nothing is checked for a tree without a model or one marked as eliding on purpose.
    if (!Tree->model() || Tree->property("uiAutomationElided").toBool()) return cut;
    // The local subclass only makes the delegate's protected initStyleOption callable, so the
    // standard option setup can be run for any index.
    class TOptionReader : public QStyledItemDelegate {
     public:
      using QStyledItemDelegate::initStyleOption;
    } reader;
    QHeaderView* header = Tree->header();
    const QRect viewport = Tree->viewport()->rect();
    // One more than the style's focus frame margin; it is taken off both sides of the text rect
    // below.
    const int margin = Tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Tree) + 1;
    int rows = 0;
    // Starts at the row under the viewport's top-left and follows indexBelow, so only rows the
    // tree displays are visited. It stops after kMaxRows rows or at the first row whose top lies
    // at or below the viewport's bottom.
    for (QModelIndex row = Tree->indexAt(QPoint(0, 0)); row.isValid() && rows < kMaxRows; row = Tree->indexBelow(row)) {
      ++rows;
      if (Tree->visualRect(row).top() >= viewport.bottom()) break;
      // Rows whose first column spans the whole width are skipped.
      if (Tree->isFirstColumnSpanned(row.row(), row.parent())) continue;
      // Columns are taken as logical indexes from 0, skipping hidden sections.
      for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        const QModelIndex index = row.siblingAtColumn(column);
        const QRect rect = Tree->visualRect(index);
        // Cells lying wholly left or right of the viewport are skipped.
        if (!index.isValid() || rect.right() < viewport.left() || rect.left() > viewport.right()) continue;
        QStyleOptionViewItem option;
        option.initFrom(Tree);
        option.widget = Tree;
        option.rect = rect;
        option.decorationSize = Tree->iconSize().isValid()
                                    ? Tree->iconSize()
                                    : QSize(Tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Tree),
                                            Tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Tree));
        option.showDecorationSelected = true;
        option.textElideMode = Tree->textElideMode();
        if (Tree->wordWrap()) option.features |= QStyleOptionViewItem::WrapText;
        // The standard setup runs first; a delegate that implements IUiAutomationCellOption may
        // then adjust the same option for this index.
        reader.initStyleOption(&option, index);
        if (auto* own = dynamic_cast<IUiAutomationCellOption*>(Tree->itemDelegateForIndex(index)))
          own->AutomationInitStyleOption(&option, index);
        // Cells without display text, or with only whitespace, are not checked.
        if (!(option.features & QStyleOptionViewItem::HasDisplay) || option.text.trimmed().isEmpty()) continue;
        // The width left for text: the style's text rect less both margins, or 0 for an invalid
        // cell rect. It may come out negative and is clamped to 0 where used.
        const int has = rect.isValid()
                            ? Tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, Tree).width() - 2 * margin
                            : 0;
        // The style draws a line that does not fit cut short in the view's
        // elide mode; wrapped text breaks between words instead.
        const QString line = option.text.section(QRegularExpression(QStringLiteral("[\\n\\x{2028}]")), 0, 0);
        const QString drawn = (option.features & QStyleOptionViewItem::WrapText)
                                  ? line
                                  : option.fontMetrics.elidedText(line, option.textElideMode, std::max(has, 0));
        // An entry is added only when the first word is cut or does not fit; see
        // UiAutomationFirstWordCut.
        if (auto entry = UiAutomationFirstWordCut(option.text, drawn, QFontMetricsF(option.font), has))
          cut.append(*entry);
      }
    }
    return cut;
  }

  // Writes "cut" only when there is at least one entry, each with its full text and its needed and
  // available widths in pixels.
  void WriteCut(const QList<TUiAutomationCutText>& Cut) {
    if (Cut.isEmpty()) return;
    Key(out_, "cut");
    out_.append('[');
    for (qsizetype i = 0; i < Cut.size(); ++i) {
      out_.append(i ? ",{\"text\":" : "{\"text\":");
      AppendString(out_, Cut[i].Text);
      Key(out_, "needs");
      AppendNumber(out_, qint64(Cut[i].Needs));
      Key(out_, "has");
      AppendNumber(out_, qint64(Cut[i].Has));
      out_.append('}');
    }
    out_.append(']');
  }

  void Text(const QString& T) {
    Key(out_, "text");
    AppendString(out_, T);
  }
  void ReadOnly(bool R) {
    Key(out_, "readOnly");
    AppendBool(out_, R);
  }
  void Current(const QString& C) {
    Key(out_, "current");
    AppendString(out_, C);
  }
  // The AppendNumber overload is chosen by T, so qint64 ranges are written as integers and double
  // ones in shortest decimal form.
  template <typename T>
  void Range(T Value, T Minimum, T Maximum) {
    Key(out_, "value");
    AppendNumber(out_, Value);
    Key(out_, "minimum");
    AppendNumber(out_, Minimum);
    Key(out_, "maximum");
    AppendNumber(out_, Maximum);
  }

  // The first matching cast picks the content written, so order matters: QSpinBox and
  // QDoubleSpinBox come before their base QAbstractSpinBox, and every button kind, check and radio
  // boxes included, goes through the QAbstractButton branch.
  void WriteContent(QWidget* W) {
    if (auto* button = qobject_cast<QAbstractButton*>(W)) {
      Text(button->text());
      if (button->isCheckable()) {
        Key(out_, "checked");
        AppendBool(out_, button->isChecked());
      }
    } else if (auto* label = qobject_cast<QLabel*>(W)) {
      Text(label->text());
      const QVariant picture = label->property("pictureName");
      if (picture.isValid()) {
        Key(out_, "picture");
        AppendString(out_, picture.toString());
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(W)) {
      // Any echo mode other than Normal writes an empty text and "masked": true, so the edit's
      // text is not written.
      if (edit->echoMode() == QLineEdit::Normal) {
        Text(edit->text());
      } else {
        Text(QString());
        Key(out_, "masked");
        AppendBool(out_, true);
      }
      ReadOnly(edit->isReadOnly());
    } else if (auto* text = qobject_cast<QTextEdit*>(W)) {
      Text(text->toPlainText());
      ReadOnly(text->isReadOnly());
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(W)) {
      Text(plain->toPlainText());
      ReadOnly(plain->isReadOnly());
    } else if (auto* combo = qobject_cast<QComboBox*>(W)) {
      // The current text is written both as "text" and as "current"; readOnly is true when the
      // combo is not editable.
      Text(combo->currentText());
      Current(combo->currentText());
      ReadOnly(!combo->isEditable());
    } else if (auto* spin = qobject_cast<QSpinBox*>(W)) {
      Text(spin->text());
      Range<qint64>(spin->value(), spin->minimum(), spin->maximum());
      ReadOnly(spin->isReadOnly());
    } else if (auto* real = qobject_cast<QDoubleSpinBox*>(W)) {
      Text(real->text());
      Range<double>(real->value(), real->minimum(), real->maximum());
      ReadOnly(real->isReadOnly());
    } else if (auto* box = qobject_cast<QAbstractSpinBox*>(W)) {
      Text(box->text());
      ReadOnly(box->isReadOnly());
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(W)) {
      Range<qint64>(slider->value(), slider->minimum(), slider->maximum());
    } else if (auto* progress = qobject_cast<QProgressBar*>(W)) {
      Range<qint64>(progress->value(), progress->minimum(), progress->maximum());
    } else if (auto* group = qobject_cast<QGroupBox*>(W)) {
      Text(group->title());
      if (group->isCheckable()) {
        Key(out_, "checked");
        AppendBool(out_, group->isChecked());
      }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(W)) {
      // Current tab text without mnemonics, or empty when no tab is current (index -1).
      Current(tabs->currentIndex() < 0 ? QString() : StripMnemonic(tabs->tabText(tabs->currentIndex())));
    } else if (auto* bar = qobject_cast<QTabBar*>(W)) {
      Current(bar->currentIndex() < 0 ? QString() : StripMnemonic(bar->tabText(bar->currentIndex())));
    } else if (auto* stack = qobject_cast<QStackedWidget*>(W)) {
      // A stacked widget reports its current page's own name: empty when the page is unnamed, has
      // a "qt_" name, or there is no page.
      Current(stack->currentWidget() ? OwnName(stack->currentWidget()) : QString());
    } else if (auto* view = qobject_cast<QAbstractItemView*>(W)) {
      WriteView(view);
    } else if (IUiAutomationItems* items = ItemsOf(W)) {
      WriteCustom(items);
    }
  }

  // Expanded: -1 for a row without children or outside a tree, else whether
  // the tree shows its children.
  void WriteRow(int Depth, const QStringList& Cells, const QVariant& Check, int Expanded = -1) {
    // rows_ serves both as the comma flag and as the count checked against kMaxRows; WriteView and
    // WriteCustom reset it before each list.
    out_.append(rows_ ? ",\n              {\"depth\":" : "\n              {\"depth\":");
    ++rows_;
    AppendNumber(out_, qint64(Depth));
    Key(out_, "cells");
    out_.append('[');
    for (qsizetype i = 0; i < Cells.size(); ++i) {
      if (i) out_.append(',');
      AppendString(out_, Cells[i]);
    }
    out_.append(']');
    // "checked" is written only when the model gives a check state, and is true only for
    // Qt::Checked, so a partly checked row gives false.
    if (Check.isValid()) {
      Key(out_, "checked");
      AppendBool(out_, Check.toInt() == Qt::Checked);
    }
    if (Expanded >= 0) {
      Key(out_, "expanded");
      AppendBool(out_, Expanded == 1);
    }
    out_.append('}');
  }

  // Writes rows depth first, each followed by all its descendants whether or not a tree shows them
  // expanded. Because rows_ is shared by the recursion, kMaxRows bounds the whole list, not each
  // level.
  void WriteRows(QAbstractItemModel* Model, const QModelIndex& Parent, int Depth, const QTreeView* Tree) {
    const int count = Model->rowCount(Parent);
    const int columns = Model->columnCount(Parent);
    QStringList cells;
    for (int row = 0; row < count && rows_ < kMaxRows; ++row) {
      cells.clear();
      for (int column = 0; column < columns; ++column)
        cells.append(Model->index(row, column, Parent).data(Qt::DisplayRole).toString());
      const QModelIndex index = Model->index(row, 0, Parent);
      const bool parent = Model->hasChildren(index);
      // The expanded state is given only in a tree view and for rows that have children; otherwise
      // -1 leaves it out.
      WriteRow(Depth, cells, index.data(Qt::CheckStateRole), Tree && parent ? int(Tree->isExpanded(index)) : -1);
      if (parent) WriteRows(Model, index, Depth + 1, Tree);
    }
  }

  void WriteView(QAbstractItemView* View) {
    QAbstractItemModel* model = View->model();
    QString current;
    // Builds the current path from the current index up to the root, joining column-0 texts with
    // '>': a current item "C" under "B" under "A" gives "A>B>C", the form FindItem accepts. With
    // no current index it stays empty.
    for (QModelIndex i = View->currentIndex(); i.isValid() && i != View->rootIndex(); i = i.parent()) {
      const QString text = i.siblingAtColumn(0).data(Qt::DisplayRole).toString();
      current = current.isNull() ? text : text + QLatin1Char('>') + current;
    }
    Current(current);
    Key(out_, "rowCount");
    // Counts only the rows directly under the root index, not their descendants.
    AppendNumber(out_, qint64(model ? model->rowCount(View->rootIndex()) : 0));
    Key(out_, "rows");
    out_.append('[');
    rows_ = 0;
    if (model) WriteRows(model, View->rootIndex(), 0, qobject_cast<const QTreeView*>(View));
    out_.append(']');
  }

  // Custom lists are flat: every row is written at depth 0 without check or expand state.
  // "current" is the first cell of the current row, and empty when that row is outside 0..count-1.
  void WriteCustom(IUiAutomationItems* Items) {
    const int count = Items->AutomationRowCount();
    const int current = Items->AutomationCurrentRow();
    Current(current >= 0 && current < count ? Items->AutomationRowCells(current).value(0) : QString());
    Key(out_, "rowCount");
    AppendNumber(out_, qint64(count));
    Key(out_, "rows");
    out_.append('[');
    rows_ = 0;
    for (int row = 0; row < count && rows_ < kMaxRows; ++row) WriteRow(0, Items->AutomationRowCells(row), QVariant());
    out_.append(']');
  }

  QByteArray& out_;
  QWidget* window_;
  QList<QAction*> actions_;
  bool first_ = true;
  int rows_ = 0;
};

// A state with several flags set is named by the first match: minimized, then fullscreen, then
// maximized.
QString WindowState(const QWidget* W) {
  const Qt::WindowStates s = W->windowState();
  if (s & Qt::WindowMinimized) return QStringLiteral("minimized");
  if (s & Qt::WindowFullScreen) return QStringLiteral("fullscreen");
  if (s & Qt::WindowMaximized) return QStringLiteral("maximized");
  return QStringLiteral("normal");
}

// First selects whether a comma goes before the object; the text is written without mnemonics.
void WriteAction(QByteArray& Out, QAction* A, bool First) {
  Out.append(First ? "{\"name\":" : ",{\"name\":");
  AppendString(Out, OwnName(A));
  Key(Out, "text");
  AppendString(Out, StripMnemonic(A->text()));
  Key(Out, "enabled");
  AppendBool(Out, A->isEnabled());
  Key(Out, "checked");
  AppendBool(Out, A->isChecked());
  Key(Out, "visible");
  AppendBool(Out, A->isVisible());
  Out.append('}');
}

// Writes one window: its own fields, then its widgets from a fresh WidgetWriter walk, then its
// actions. The walk must finish before Actions is read, as the list is filled during it.
void WriteWindow(QByteArray& Out, QWidget* W) {
  Out.append("{\"class\":");
  AppendString(Out, QString::fromLatin1(W->metaObject()->className()));
  Key(Out, "name");
  AppendString(Out, OwnName(W));
  Key(Out, "title");
  AppendString(Out, W->windowTitle());
  Key(Out, "modal");
  AppendBool(Out, W->isModal());
  Key(Out, "active");
  AppendBool(Out, W->isActiveWindow());
  Key(Out, "state");
  AppendString(Out, WindowState(W));
  Key(Out, "enabled");
  AppendBool(Out, W->isEnabled());
  Key(Out, "geometry");
  AppendRect(Out, W->geometry());
  Key(Out, "widgets");
  Out.append('[');
  WidgetWriter writer(Out, W);
  writer.Walk(W, QString(), false);
  Out.append(']');
  // The actions met in the walk, and those added to the window.
  QList<QAction*> actions = writer.Actions();
  // For a menu the walk's list is replaced by WindowActions, which lists every action with text,
  // named or not.
  if (qobject_cast<QMenu*>(W)) actions = WindowActions(W);
  // Named actions added to the window itself are appended after those, each only once.
  for (QAction* a : W->actions())
    if (!OwnName(a).isEmpty() && !actions.contains(a)) actions.append(a);
  Key(Out, "actions");
  Out.append('[');
  for (qsizetype i = 0; i < actions.size(); ++i) WriteAction(Out, actions[i], i == 0);
  Out.append("]}");
}

void WriteMessageBox(QByteArray& Out, QWidget* Box) {
  Out.append("{\"window\":");
  // The window is named by its own name, or by its class name when it has none.
  AppendString(Out, OwnName(Box).isEmpty() ? QString::fromLatin1(Box->metaObject()->className()) : OwnName(Box));
  Key(Out, "title");
  AppendString(Out, Box->windowTitle());
  auto* standard = qobject_cast<QMessageBox*>(Box);
  // A dialog marked with the "messageBox" property, or any box that is not a QMessageBox, is read
  // from its message* properties; a standard QMessageBox falls back to its own text, icon, default
  // button and detailed text.
  const bool ours = Box->property("messageBox").toBool();
  Key(Out, "text");
  AppendString(Out, ours || !standard ? Box->property("messageText").toString() : standard->text());
  Key(Out, "icon");
  const QVariant icon = Box->property("messageIcon");
  // A "messageIcon" property, when set, wins over the standard box's own icon.
  AppendString(Out, icon.isValid() || !standard ? icon.toString() : IconName(standard));
  Key(Out, "buttons");
  Out.append('[');
  bool first = true;
  for (QAbstractButton* button : MessageBoxButtons(Box)) {
    if (!first) Out.append(',');
    first = false;
    AppendString(Out, StripMnemonic(button->text()));
  }
  Out.append(']');
  Key(Out, "default");
  // The default button is taken from "messageDefault" when set or when the box is not a
  // QMessageBox, otherwise from the standard box's default button, empty when it has none.
  const QVariant chosen = Box->property("messageDefault");
  if (chosen.isValid() || !standard)
    AppendString(Out, StripMnemonic(chosen.toString()));
  else
    AppendString(Out, standard->defaultButton() ? StripMnemonic(standard->defaultButton()->text()) : QString());
  const QVariant details = Box->property("messageDetails");
  // "details" appears only when the property is set or a standard box has non-empty detailed text.
  if (details.isValid()) {
    Key(Out, "details");
    AppendString(Out, details.toString());
  } else if (standard && !standard->detailedText().isEmpty()) {
    Key(Out, "details");
    AppendString(Out, standard->detailedText());
  }
  Out.append('}');
}

void WriteTrayIcons(QByteArray& Out) {
  // Tray icons are found as direct children of the application object and of each top-level
  // widget.
  QList<QSystemTrayIcon*> icons = qApp->findChildren<QSystemTrayIcon*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* w : QApplication::topLevelWidgets())
    icons += w->findChildren<QSystemTrayIcon*>(QString(), Qt::FindDirectChildrenOnly);
  Out.append('[');
  for (qsizetype i = 0; i < icons.size(); ++i) {
    Out.append(i ? ",{\"name\":" : "{\"name\":");
    AppendString(Out, OwnName(icons[i]));
    Key(Out, "toolTip");
    AppendString(Out, icons[i]->toolTip());
    Key(Out, "visible");
    AppendBool(Out, icons[i]->isVisible());
    // The balloons the program showed, oldest first, as it listed them in
    // the icon's property "balloons" (title, text, kind, timeOut).
    const QVariantList balloons = icons[i]->property("balloons").toList();
    Key(Out, "balloons");
    Out.append('[');
    for (qsizetype b = 0; b < balloons.size(); ++b) {
      const QVariantMap balloon = balloons[b].toMap();
      Out.append(b ? ",{\"title\":" : "{\"title\":");
      AppendString(Out, balloon.value(QStringLiteral("title")).toString());
      Key(Out, "text");
      AppendString(Out, balloon.value(QStringLiteral("text")).toString());
      Key(Out, "kind");
      // A "kind" or "timeOut" missing from a balloon map is written as 0.
      Out.append(QByteArray::number(balloon.value(QStringLiteral("kind")).toInt()));
      Key(Out, "timeOut");
      Out.append(QByteArray::number(balloon.value(QStringLiteral("timeOut")).toInt()));
      Out.append('}');
    }
    Out.append(']');
    Out.append('}');
  }
  Out.append(']');
}

}  // namespace

// A name starting "qt_" counts as none, so such widgets are not written for their name and add
// nothing to paths.
QString OwnName(const QObject* Object) {
  const QString name = Object->objectName();
  return name.startsWith(QLatin1String("qt_")) ? QString() : name;
}

// Drops each single '&' and turns "&&" into one '&': "&Save && Exit" becomes "Save & Exit". A lone
// '&' at the end is dropped.
QString StripMnemonic(const QString& Caption) {
  QString result;
  result.reserve(Caption.size());
  for (qsizetype i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == QLatin1Char('&')) {
      if (i + 1 < Caption.size() && Caption[i + 1] == QLatin1Char('&')) result.append(QLatin1Char('&'));
      else continue;
      ++i;
      continue;
    }
    result.append(Caption[i]);
  }
  return result;
}

// Null when the widget does not implement IUiAutomationItems.
IUiAutomationItems* ItemsOf(QWidget* Widget) { return dynamic_cast<IUiAutomationItems*>(Widget); }

// Each window gets an order number the first time this function sees it, so "oldest" means first
// listed here; windows first seen in the same call are numbered in topLevelWidgets order. The
// counter is static and shared across calls.
QList<QWidget*> VisibleWindows() {
  static qint64 next = 0;
  QList<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Hidden windows and the desktop widget are left out.
    if (!w->isVisible() || w->windowType() == Qt::Desktop) continue;
    // Tool tips come and go with the mouse; a tip window that carries
    // content of its own (a screen tip) asks to be listed.
    if (w->windowType() == Qt::ToolTip && !w->property("uiAutomationListed").toBool()) continue;
    if (!w->property(kSequence).isValid()) w->setProperty(kSequence, ++next);
    windows.append(w);
  }
  std::sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) {
    return a->property(kSequence).toLongLong() < b->property(kSequence).toLongLong();
  });
  return windows;
}

// A dialog counts as a message box only with the "messageBox" property set; any QMessageBox always
// counts.
bool IsMessageBox(const QWidget* Window) {
  return qobject_cast<const QMessageBox*>(Window) ||
         (qobject_cast<const QDialog*>(Window) && Window->property("messageBox").toBool());
}

// Takes visible buttons anywhere inside the box and sorts them by x, then y, in box coordinates;
// the stable sort keeps findChildren order for buttons at the same point.
QList<QAbstractButton*> MessageBoxButtons(QWidget* Box) {
  QList<QAbstractButton*> buttons;
  for (QAbstractButton* b : Box->findChildren<QAbstractButton*>())
    if (b->isVisible()) buttons.append(b);
  std::stable_sort(buttons.begin(), buttons.end(), [Box](QAbstractButton* a, QAbstractButton* b) {
    const QPoint pa = a->mapTo(Box, QPoint(0, 0)), pb = b->mapTo(Box, QPoint(0, 0));
    return pa.x() != pb.x() ? pa.x() < pb.x() : pa.y() < pb.y();
  });
  return buttons;
}

// A menu lists every action with text, separators aside; any other window lists its named
// descendant actions, then its named added actions not already present.
QList<QAction*> WindowActions(QWidget* Window) {
  QList<QAction*> actions;
  if (auto* menu = qobject_cast<QMenu*>(Window)) {
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && !a->text().isEmpty()) actions.append(a);
    return actions;
  }
  for (QAction* a : Window->findChildren<QAction*>())
    if (!OwnName(a).isEmpty()) actions.append(a);
  for (QAction* a : Window->actions())
    if (!OwnName(a).isEmpty() && !actions.contains(a)) actions.append(a);
  return actions;
}

// Opens the top-level JSON object and leaves it open after "serial"; SerializeBody's output starts
// with a comma and closes the object, so the two are joined header first.
QByteArray SerializeHeader(qint64 Serial) {
  QByteArray out;
  out.append("{\n    \"program\": ");
  AppendString(out, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  out.append(",\n    \"pid\": ");
  AppendNumber(out, qint64(getpid()));
  out.append(",\n    \"serial\": ");
  AppendNumber(out, Serial);
  return out;
}

QByteArray SerializeBody(const std::function<void(QJsonObject&)>& Extras, const QStringList& OpenedAddresses,
                         QWidget* Only) {
  // Room for as much as last time, so that a large state is not copied as it grows.
  static qsizetype lastSize = 64 * 1024;
  QByteArray out;
  // The first call reserves 80 KiB (65536 plus 16384); later calls reserve a quarter more than the
  // previous state's size.
  out.reserve(lastSize + lastSize / 4);
  // With Only, just that window is written, and "messageBoxes" holds it only if it is a message
  // box; otherwise every visible window is written.
  const QList<QWidget*> windows = Only ? QList<QWidget*>{Only} : VisibleWindows();
  out.append(",\n    \"windows\": [");
  for (qsizetype i = 0; i < windows.size(); ++i) {
    out.append(i ? ",\n        " : "\n        ");
    WriteWindow(out, windows[i]);
  }
  // An empty list is written as "[]" without a line break.
  out.append(windows.isEmpty() ? "]" : "\n    ]");
  out.append(",\n    \"messageBoxes\": [");
  bool first = true;
  for (QWidget* w : windows) {
    if (!IsMessageBox(w)) continue;
    out.append(first ? "\n        " : ",\n        ");
    first = false;
    WriteMessageBox(out, w);
  }
  out.append(first ? "]" : "\n    ]");
  out.append(",\n    \"trayIcons\": ");
  WriteTrayIcons(out);
  out.append(",\n    \"openedAddresses\": [");
  for (qsizetype i = 0; i < OpenedAddresses.size(); ++i) {
    if (i) out.append(',');
    AppendString(out, OpenedAddresses[i]);
  }
  out.append(']');
  // Members Extras puts into the object are appended at the top level after "openedAddresses", in
  // QJsonObject key order.
  if (Extras) {
    QJsonObject extras;
    Extras(extras);
    for (auto it = extras.begin(); it != extras.end(); ++it) {
      out.append(",\n    ");
      AppendString(out, it.key());
      out.append(": ");
      AppendValue(out, it.value());
    }
  }
  out.append("\n}\n");
  lastSize = out.size();
  return out;
}

}  // namespace uiautomation

// Reports a text whose first word is not drawn whole within Has pixels, returning nothing when it
// fits. Only the first whitespace-separated word of the trimmed text is measured, rounded up to
// whole pixels.
std::optional<TUiAutomationCutText> UiAutomationFirstWordCut(const QString& Text, const QString& Drawn,
                                                             const QFontMetricsF& Metrics, int Has) {
  const QString text = Text.trimmed();
  const QString word = text.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
  if (word.isEmpty()) return std::nullopt;
  const int wordWidth = int(std::ceil(Metrics.horizontalAdvance(word)));
  // No entry when the drawn text still begins with the whole first word and that word fits the
  // available width.
  if (Drawn.trimmed().startsWith(word) && wordWidth <= Has) return std::nullopt;
  // Cut short after its first word, a text ends in an ellipsis.
  const QString least = word == text ? word : word + QChar(0x2026);
  // The needed width is the word alone if it is the whole text, else the word plus an ellipsis;
  // the available width is clamped to 0. For "Report total" with Has 30 and "Report" 45 wide,
  // needs is the width of "Report…" and has is 30.
  return TUiAutomationCutText{Text, int(std::ceil(Metrics.horizontalAdvance(least))), std::max(Has, 0)};
}
