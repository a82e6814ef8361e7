// Answers the client's message boxes in a test: while it lives, every box
// that comes up is recorded and answered with one button caption.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace clienttest {

class TBoxAnswers {
 public:
  struct TBox {
    QString Title, Text, Icon;
  };

  explicit TBoxAnswers(const QString& Answer) : TBoxAnswers(std::vector<QString>{Answer}) {}
  // The n-th box gets the n-th caption, the later ones the last.
  explicit TBoxAnswers(std::vector<QString> Answers) {
    QObject::connect(&FPoll, &QTimer::timeout, [this, Answers = std::move(Answers)] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(window);
        if (!box || !box->isVisible() || !box->property("messageBox").toBool() || box == FLast) continue;
        FLast = box;
        const QString& Answer = Answers[std::min(Boxes.size(), Answers.size() - 1)];
        Boxes.push_back(
            {box->windowTitle(), box->property("messageText").toString(), box->property("messageIcon").toString()});
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
          if (QString(button->text()).remove(QLatin1Char('&')) == Answer) {
            button->click();
            break;
          }
      }
    });
    FPoll.start(10);
  }

  std::vector<TBox> Boxes;

 private:
  QTimer FPoll;
  QPointer<QDialog> FLast;
};

}  // namespace clienttest
