// The notifications of a task's run: a mail with the run's summary and,
// on request, its machines' results; tray balloons in the clients at the
// start and at the end of the run.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "ActionParams_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TBaseActionMasterCommand_Unit.h"

// The sections of a mail body.
class TAbstractMailNotificationFormat {
 public:
  virtual ~TAbstractMailNotificationFormat() = default;
  virtual void GetHeader(QString& Text) = 0;
  virtual void GetFooter(QString& Text) = 0;
  virtual void GetSummary(IActionStatusDataProvider* Provider, QString& Text) = 0;
  virtual void GetDetailsHeader(QString& Text) = 0;
  virtual void GetDetailsFooter(QString& Text) = 0;
  virtual void GetDetailsRow(const QString& Group, const QString& Machine, QString& Text, const QString& Message,
                             TCmdResultCode Code, double CompletionTime) = 0;
};

class TPlainTextMailNotificationFormat : public TAbstractMailNotificationFormat {
 public:
  void GetHeader(QString& Text) override;
  void GetFooter(QString& Text) override;
  void GetSummary(IActionStatusDataProvider* Provider, QString& Text) override;
  void GetDetailsHeader(QString& Text) override;
  void GetDetailsFooter(QString& Text) override;
  void GetDetailsRow(const QString& Group, const QString& Machine, QString& Text, const QString& Message,
                     TCmdResultCode Code, double CompletionTime) override;
};

// An HTML fragment (no html or body element); every inserted value is
// escaped.
class THTMLMailNotificationFormat : public TAbstractMailNotificationFormat {
 public:
  void GetHeader(QString& Text) override;
  void GetFooter(QString& Text) override;
  void GetSummary(IActionStatusDataProvider* Provider, QString& Text) override;
  void GetDetailsHeader(QString& Text) override;
  void GetDetailsFooter(QString& Text) override;
  void GetDetailsRow(const QString& Group, const QString& Machine, QString& Text, const QString& Message,
                     TCmdResultCode Code, double CompletionTime) override;
};

// The format of "EmailFormat": 0 HTML, 1 plain text (anything else: HTML).
std::unique_ptr<TAbstractMailNotificationFormat> CreateMailNotificationFormat(std::int32_t EmailFormat);
// &, <, > and " as HTML entities.
QString EscapeHtml(const QString& Text);
// An OLE date in local time as "dd.MM.yyyy HH:mm:ss".
QString FormatNotificationDate(double Value);

// The subject and body of a run's mail.
void BuildNotificationMail(IActionStatusDataProvider* Provider, const TEmailNotificationParams& Params,
                           std::int32_t EmailFormat, QString& Subject, QString& Body);

class TEmailStatusReporter : public TBaseActionStatusReporter {
 public:
  explicit TEmailStatusReporter(const TEmailNotificationParams& Params) : Params(Params) {}
  void OnStart(IActionStatusDataProvider*) override {}
  // Builds the mail and queues its command; the run does not wait for it.
  void OnFinish(IActionStatusDataProvider* Provider) override;

 private:
  TEmailNotificationParams Params;
};

class TSendEmailCommand : public TAbstractCommand {
 public:
  TSendEmailCommand(const QString& Subject, const QString& Body, const QString& SendTo, const QString& SendCc,
                    const QString& SendBcc);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

 private:
  QString Subject;
  QString Body;
  QString SendTo;
  QString SendCc;
  QString SendBcc;
};

// Balloon kinds.
constexpr std::uint8_t BalloonInformation = 1;
constexpr std::uint8_t BalloonWarning = 2;
constexpr std::uint8_t BalloonError = 3;

// Where the balloons go: the server object's tray notificator.
class IServerTrayNotificator {
 public:
  virtual ~IServerTrayNotificator() = default;
  virtual void ShowMessage(std::uint8_t Kind, const QString& Title, const QString& Description) = 0;
};

// Sets the notificator (or none); balloons are shown under the same lock.
void SetServerTrayNotificator(IServerTrayNotificator* Notificator);
// Shows a balloon in every client when a notificator is set.
void ShowBalloon(std::uint8_t Kind, const QString& Title, const QString& Text);

class TTrayStatusReporter : public TBaseActionStatusReporter {
 public:
  // Flags: bit 0 a balloon at the start, bit 1 one at the end.
  TTrayStatusReporter(const QString& Caption, std::int32_t Flags) : Caption(Caption), Flags(Flags) {}
  void OnStart(IActionStatusDataProvider* Provider) override;
  void OnFinish(IActionStatusDataProvider* Provider) override;

 private:
  QString Caption;
  std::int32_t Flags;
};
