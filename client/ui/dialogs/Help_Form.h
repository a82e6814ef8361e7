// The program's help window: the user guide of the program folder's Help
// folder (HTML pages), opened at the topic of a help context.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTextBrowser;
class QToolButton;

// The topic a help context opens: the page of the Help folder and the
// anchor in it (empty for the page's top) and its title.
struct THelpTopic {
  int Context;
  const char* Page;
  const char* Anchor;
  const char* Title;
};

// The contents page: what context 0 and any unknown context open, and what
// the help file's presence is judged by.
inline constexpr const char kHelpContentsPage[] = "Dusklane.html";

// The topic of Context; the contents for a context the guide does not know.
const THelpTopic& FindHelpTopic(int Context);
// Every help context the program passes, with its topic.
const QList<THelpTopic>& HelpTopics();

class THelpForm : public QWidget {
  Q_OBJECT
 public:
  // Shows the one help window (made on first use, owned by the main window
  // so that it goes with it) at the topic of Context in the guide of
  // HelpFolder, and brings it to the front. Asked for from a modal dialog,
  // it stands over that dialog and takes input while the dialog runs; when
  // the dialog goes, it stays open over what is left.
  static THelpForm* ShowTopic(const QString& HelpFolder, int Context);
  // The open help window, or null.
  static THelpForm* Instance();

  ~THelpForm() override;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  explicit THelpForm(QWidget* Owner);
  void Open(const QString& HelpFolder, const THelpTopic& Topic);
  // Puts the window over Owner (a modal dialog or the main window), which
  // the window system keeps it in front of and which does not block it.
  void StandOver(QWidget* Owner);
  void SourceChanged();

  QTextBrowser* hbTopic;
  QToolButton* btnContents;
  QToolButton* btnBack;
  QToolButton* btnForward;
  QPointer<QWidget> FOwner;
  QString FFolder;
  QString FTopicTitle;
};
