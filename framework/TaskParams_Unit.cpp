/*
 * Writes and reads each parameter record as a fixed sequence of stream calls, copies records for
 * Clone, and picks the record class for an action type. Because the stream carries no tags or
 * lengths, a class's SaveToStream and LoadFromStream must name the same fields in the same order
 * and kinds. One field out of step shifts every later value. The base record writes and reads
 * nothing.
 */
#include "TaskParams_Unit.h"

#include "SecurityUtils_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "win/Sessions.h"

// A task whose action type gets the base record adds no bytes to the stream, and its reader must
// read none.
void TBaseTaskParams::SaveToStream(TOleSerializationStream&) const {}

void TBaseTaskParams::LoadFromStream(TOleSerializationStream&) {}

std::unique_ptr<TBaseTaskParams> TBaseTaskParams::Clone() const { return std::make_unique<TBaseTaskParams>(); }

void TShutdownParams::SaveToStream(TOleSerializationStream& Stream) const {
  Stream.WriteBoolean(EnableTimeout);
  Stream.WriteInteger(TimeOut);
  Stream.WriteBoolean(ShowDialog);
  Stream.WriteBoolean(AllowCancel);
  Stream.WriteBoolean(ShowMessage);
  Stream.WriteWideString(Message);
  Stream.WriteBoolean(ForceOperation);
}

void TShutdownParams::LoadFromStream(TOleSerializationStream& Stream) {
  EnableTimeout = Stream.ReadBoolean();
  TimeOut = Stream.ReadInteger();
  ShowDialog = Stream.ReadBoolean();
  AllowCancel = Stream.ReadBoolean();
  ShowMessage = Stream.ReadBoolean();
  Message = Stream.ReadWideString();
  ForceOperation = Stream.ReadBoolean();
}

std::unique_ptr<TBaseTaskParams> TShutdownParams::Clone() const {
  // The implicit copy constructor copies every field, Message included; the caller gets a
  // TShutdownParams behind a base pointer.
  return std::unique_ptr<TBaseTaskParams>(new TShutdownParams(*this));
}

// The default sender is the current user in SAM-compatible form; LoadFromStream overwrites it with
// the sender read from the stream.
TSendMessageParams::TSendMessageParams() : Sender(QString::fromStdU16String(GetCurrentUserNameEx(NameSamCompatible))) {}

void TSendMessageParams::SaveToStream(TOleSerializationStream& Stream) const {
  Stream.WriteWideString(Sender);
  Stream.WriteWideString(Message);
  Stream.WriteBoolean(AutoClose);
  Stream.WriteInteger(AutoCloseTimeout);
}

void TSendMessageParams::LoadFromStream(TOleSerializationStream& Stream) {
  Sender = Stream.ReadWideString();
  Message = Stream.ReadWideString();
  AutoClose = Stream.ReadBoolean();
  AutoCloseTimeout = Stream.ReadInteger();
}

std::unique_ptr<TBaseTaskParams> TSendMessageParams::Clone() const {
  return std::unique_ptr<TBaseTaskParams>(new TSendMessageParams(*this));
}

void TEmailParams::SaveToStream(TOleSerializationStream& Stream) const {
  Stream.WriteBoolean(OverrideNotifications);
  Stream.WriteBoolean(Enable);
  Stream.WriteBoolean(IncludeMachineResults);
  Stream.WriteInteger(MachineResultTypes);
  Stream.WriteBoolean(OverrideRecipients);
  Stream.WriteWideString(SendTo);
  Stream.WriteWideString(SendCc);
  Stream.WriteWideString(SendBcc);
}

void TEmailParams::LoadFromStream(TOleSerializationStream& Stream) {
  OverrideNotifications = Stream.ReadBoolean();
  Enable = Stream.ReadBoolean();
  IncludeMachineResults = Stream.ReadBoolean();
  // Only the low byte is kept: 258 (0x102) becomes 2, mrtErrorsOnly. A byte outside the enum's
  // values is stored as it is.
  MachineResultTypes = static_cast<std::uint8_t>(Stream.ReadInteger() & 0xFF);
  OverrideRecipients = Stream.ReadBoolean();
  SendTo = Stream.ReadWideString();
  SendCc = Stream.ReadWideString();
  SendBcc = Stream.ReadWideString();
}

std::unique_ptr<TBaseTaskParams> TEmailParams::Clone() const {
  return std::unique_ptr<TBaseTaskParams>(new TEmailParams(*this));
}

// For example, atReboot gets a TShutdownParams with TimeOut 30 and EnableTimeout false. Any type
// not listed, known or not, gets the base record.
std::unique_ptr<TBaseTaskParams> CreateTaskParams(std::int32_t ActionType) {
  switch (ActionType) {
    case atShutdown:
    case atReboot:
    case atLogOff:
    case atLockDevices:
    case atHibernate:
    case atSleep:
    case atLockWorkstation: return std::make_unique<TShutdownParams>();
    case atSendMessage: return std::make_unique<TSendMessageParams>();
    default: return std::make_unique<TBaseTaskParams>();
  }
}
