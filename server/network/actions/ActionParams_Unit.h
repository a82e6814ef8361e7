// The parameters of a remote action: read from a task's custom fields, from
// a run-now record or from the preferences, and turned into the strings the
// agent's module reads. Also the resolved e-mail settings of a run-now
// request.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <typeinfo>

#include "ShutdownConstants_Unit.h"
#include "TaskParams_Unit.h"

class TcxSchedulerEvent;

// What an action-parameter object is initialized from: nothing, a scheduler
// event, a run-now record, or an object of another class, which is refused
// by its class name.
class TActionParamsSource {
 public:
  TActionParamsSource() = default;
  TActionParamsSource(const TcxSchedulerEvent* Event) : Event(Event) {}
  TActionParamsSource(const TBaseTaskParams* Params) : Params(Params) {}
  template <typename T>
  static TActionParamsSource OfObject(const T& Object) {
    TActionParamsSource source;
    source.OtherClass = &typeid(Object);
    return source;
  }

  bool IsNone() const { return !Event && !Params && !OtherClass; }
  const TcxSchedulerEvent* Event = nullptr;
  const TBaseTaskParams* Params = nullptr;
  const std::type_info* OtherClass = nullptr;
};

class TBaseActionParams {
 public:
  TBaseActionParams() = default;
  virtual ~TBaseActionParams() = default;
  TBaseActionParams(const TBaseActionParams&) = delete;
  TBaseActionParams& operator=(const TBaseActionParams&) = delete;

  // Raises "Action parameters object class '%s' is not supported." for a
  // source of another class.
  void Initialize(const TActionParamsSource& Source);
  virtual void LoadFromEvent(const TcxSchedulerEvent& Event);
  virtual void LoadFromTaskParams(const TBaseTaskParams& Params);
};

class TBaseWendralActionParams : public TBaseActionParams {
 public:
  // Appends the strings in the order the module reads them.
  virtual void GetParameters(QStringList& List) const = 0;
};

// The power, lock and workstation actions with a countdown.
class TPendingShutdownActionParams : public TBaseWendralActionParams {
 public:
  void LoadFromEvent(const TcxSchedulerEvent& Event) override;
  void LoadFromTaskParams(const TBaseTaskParams& Params) override;
  void GetParameters(QStringList& List) const override;

  bool EnableTimeout = false;
  std::int32_t TimeOut = 0;
  bool ShowDialog = false;
  bool AllowCancel = false;
  bool ShowMessage = false;
  QString Message;
};

// Shut down, restart, log off.
class TShutdownActionParams : public TPendingShutdownActionParams {
 public:
  void LoadFromEvent(const TcxSchedulerEvent& Event) override;
  void LoadFromTaskParams(const TBaseTaskParams& Params) override;
  void GetParameters(QStringList& List) const override;

  bool ForceOperation = false;
};

class TSendMessageActionParams : public TBaseWendralActionParams {
 public:
  void LoadFromEvent(const TcxSchedulerEvent& Event) override;
  void LoadFromTaskParams(const TBaseTaskParams& Params) override;
  void GetParameters(QStringList& List) const override;

  QString Sender;
  QString Message;
  bool AutoClose = false;
  std::int32_t AutoCloseTimeout = 0;
};

class TAbortActionParams : public TBaseWendralActionParams {
 public:
  // A task's abort takes the control code of the task's own action; an
  // "ActionType" outside the action types reads as missing.
  void LoadFromEvent(const TcxSchedulerEvent& Event) override;
  void GetParameters(QStringList& List) const override;

  // 0: any command of the module.
  std::int32_t CodeToAbort = 0;
};

// The Wake-on-LAN options, always those of the preference group
// "WOL Configuration" at the time of initialization.
class TSendWOLActionParams : public TBaseActionParams {
 public:
  void LoadFromEvent(const TcxSchedulerEvent& Event) override;
  void LoadFromTaskParams(const TBaseTaskParams& Params) override;
  void LoadFromPreferences();

  std::int32_t UDPPort = 9;
  bool UseSubnetBroadcast = true;
  bool UseUnicast = true;
  bool UseDirectedBroadcast = true;
  QString DirectedBroadcastMask = QStringLiteral("255.255.255.0");
  bool UseInternetBroadcast = false;
  QString InternetBroadcastIP = QStringLiteral("0.0.0.0");
  QString InternetBroadcastMask = QStringLiteral("255.255.255.255");
};

// The parameter object of an action type, not yet initialized; null for the
// types that have none.
TBaseActionParams* CreateActionParams(std::int32_t ActionType);

// The resolved e-mail settings of one run.
struct TEmailNotificationParams {
  bool Enable = false;
  bool IncludeMachineResults = false;
  std::uint8_t MachineResultsType = mrtAllMachines;
  QString SendTo;
  QString SendCc;
  QString SendBcc;
};

// A run-now request's settings: the record's where it overrides them, the
// preferences ("Email Notifications", "Mailbox Configuration") otherwise.
void GetEmailNotificationSettings(const TEmailParams& EmailParams, TEmailNotificationParams& Settings);
