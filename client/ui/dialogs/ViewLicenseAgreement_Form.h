// The licence agreement viewer: the agreement's rich text, read-only, with
// its web addresses as links, "&Print" and "&Ok".
#pragma once

#include <QDialog>
#include <QString>

class QPrinter;
class QPushButton;
class QTextBrowser;

class TViewLicenseAgreement : public QDialog {
  Q_OBJECT

 public:
  // Loads the file (a Windows or host path) as rich text.
  explicit TViewLicenseAgreement(const QString& FileName, QWidget* Parent = nullptr);

  QString FileName() const { return FFileName; }
  QTextBrowser* Text() const { return reEULA; }
  // Prints the text as the document "License Agreement"; false when the
  // printer could not take it.
  bool Print(QPrinter* Printer);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void LoadFile();
  void btnPrintClick();

  QString FFileName;
  QTextBrowser* reEULA;
  QPushButton* btnPrint;
  QPushButton* btnOk;
};

// Shows the viewer modally and answers its result; 3 (mrAbort) with an
// "Error" box when the file does not exist.
int ShowLicenseAgreement(const QString& FileName, QWidget* Parent = nullptr);
