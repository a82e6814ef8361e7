// The parameter records of a task: the countdown and options of a power,
// log-off or lock action, a message to users, and a task's overrides of the
// e-mail notification. Each writes and reads itself in a serialization
// stream, field by field with no tag, length or version.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "ShutdownConstants_Unit.h"

class TOleSerializationStream;

// Which machines an e-mail notification lists.
enum TMachineResultsType : std::uint8_t {
  mrtAllMachines = 0,
  mrtWarningsCancelsErrors = 1,
  mrtErrorsOnly = 2,
};

class TBaseTaskParams {
 public:
  TBaseTaskParams() = default;
  virtual ~TBaseTaskParams() = default;

  virtual void SaveToStream(TOleSerializationStream& Stream) const;
  // Overwrites every field.
  virtual void LoadFromStream(TOleSerializationStream& Stream);
  // A new record of the same class with equal fields.
  virtual std::unique_ptr<TBaseTaskParams> Clone() const;

 protected:
  TBaseTaskParams(const TBaseTaskParams&) = default;
  TBaseTaskParams& operator=(const TBaseTaskParams&) = default;
};

class TShutdownParams : public TBaseTaskParams {
 public:
  TShutdownParams() = default;
  void SaveToStream(TOleSerializationStream& Stream) const override;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  std::unique_ptr<TBaseTaskParams> Clone() const override;

  bool EnableTimeout = false;
  std::int32_t TimeOut = 30;  // seconds
  bool ShowDialog = false;
  bool AllowCancel = false;
  bool ShowMessage = false;
  QString Message;
  bool ForceOperation = false;
};

class TSendMessageParams : public TBaseTaskParams {
 public:
  // The sender is the current user, "<domain>\<user>", or empty when the
  // name cannot be found.
  TSendMessageParams();
  void SaveToStream(TOleSerializationStream& Stream) const override;
  void LoadFromStream(TOleSerializationStream& Stream) override;
  std::unique_ptr<TBaseTaskParams> Clone() const override;

  QString Sender;
  QString Message;
  bool AutoClose = true;
  std::int32_t AutoCloseTimeout = 30;  // seconds
};

class TEmailParams : public TBaseTaskParams {
 public:
  TEmailParams() = default;
  void SaveToStream(TOleSerializationStream& Stream) const override;
  // Keeps the low 8 bits of MachineResultTypes.
  void LoadFromStream(TOleSerializationStream& Stream) override;
  std::unique_ptr<TBaseTaskParams> Clone() const override;

  bool OverrideNotifications = false;
  bool Enable = false;
  bool IncludeMachineResults = false;
  std::uint8_t MachineResultTypes = mrtAllMachines;
  bool OverrideRecipients = false;
  QString SendTo;
  QString SendCc;
  QString SendBcc;
};

// The record an action type's task carries, with its defaults: shutdown
// parameters for the power, log-off and lock actions, message parameters
// for Send Message, the empty base record for the others.
std::unique_ptr<TBaseTaskParams> CreateTaskParams(std::int32_t ActionType);
