// Screen tips: a bold header over a description wrapped at the tip's width,
// popping up when the mouse rests on a widget or a button of an action the
// tip is attached to. Texts are plain text.
#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QFrame;
class QWidget;
class TdxBarScreenTipRepository;

class TdxBarScreenTip : public QObject {
  Q_OBJECT

 public:
  explicit TdxBarScreenTip(TdxBarScreenTipRepository* Repository);

  TdxBarScreenTipRepository* Repository() const { return FRepository; }
  QString Header;
  QString Description;
  // The width the description wraps at, in pixels.
  int Width = 0;

 private:
  TdxBarScreenTipRepository* FRepository;
};

class TdxBarScreenTipRepository : public QObject {
  Q_OBJECT

 public:
  explicit TdxBarScreenTipRepository(QObject* Owner = nullptr);
  ~TdxBarScreenTipRepository() override;

  QFont HeaderFont;
  QFont DescriptionFont;

  TdxBarScreenTip* Add(const QString& Name);
  QList<TdxBarScreenTip*> Items() const;

  // The tip shows on hover over the widget, or over any tool button whose
  // action it is attached to.
  void Attach(QWidget* Widget, TdxBarScreenTip* Tip);
  void Attach(QAction* Action, TdxBarScreenTip* Tip);
  TdxBarScreenTip* TipOf(QWidget* Widget) const;

  // Shows the tip at a global point (what hovering does), and hides it.
  void ShowTip(TdxBarScreenTip* Tip, const QPoint& GlobalPosition);
  void HideTip();
  // The tip window while shown, else null.
  QWidget* TipWindow() const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QHash<QObject*, QPointer<TdxBarScreenTip>> FTips;
  QPointer<QFrame> FWindow;
};
