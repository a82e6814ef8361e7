/*
 * Implements the action factory and keeps one instance for the whole process. CreateMasterCommand
 * checks the type and builds its initialised parameter object before any command exists;
 * Wake-on-LAN gets the paced master command. CreateMachineCommand picks each machine's chain by
 * action type. CreateShutdownCommandFactory must run before the provider is used.
 */
#include "TShutdownCommandFactory_Unit.h"

#include <memory>

#include "Exception_Unit.h"
#include "TShutdownCommands_Unit.h"

namespace {

std::unique_ptr<TShutdownCommandFactory> g_factory;

}  // namespace

TBaseActionMasterCommand* TShutdownCommandFactory::CreateMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                                       const TActionParamsSource& ParameterSource,
                                                                       const QString& SessionID) {
  if (!IsValidActionType(ActionType))
    throw Exception(QStringLiteral("Action type %1 is not supported.").arg(ActionType));
  // May be null for a type without parameters; the unique_ptr frees the object if Initialize
  // throws.
  std::unique_ptr<TBaseActionParams> params(CreateActionParams(ActionType));
  if (params) params->Initialize(ParameterSource);
  if (ActionType == atWakeOnLAN) return new TWOLActionMasterCommand(Caption, ActionType, SessionID, params.release());
  return new TBaseActionMasterCommand(Caption, ActionType, SessionID, params.release());
}

TAbstractCommand* TShutdownCommandFactory::CreateMachineCommand(std::int32_t ActionType, const QString& SessionID,
                                                                IRemoteMachine* Machine, TBaseActionParams* Params) {
  switch (ActionType) {
    case atAbort:
      // A failed cast passes null on, and the abort action then cancels with code 0.
      return new TAbortServiceCommand(Machine, SessionID, dynamic_cast<TAbortActionParams*>(Params));
    case atWakeOnLAN: {
      auto* wol = dynamic_cast<TSendWOLActionParams*>(Params);
      // Wake-on-LAN cannot run without its own parameter type, so a mismatch throws.
      if (!wol) throw Exception(QStringLiteral("Action type %1 is not supported.").arg(ActionType));
      return new TSendWOLCommand(Machine, wol);
    }
    default:
      // Every other type runs through the agent service.
      return new TExecuteServiceCommand(Machine, ActionType, SessionID, dynamic_cast<TBaseWendralActionParams*>(Params));
  }
}

void CreateShutdownCommandFactory() {
  g_factory = std::make_unique<TShutdownCommandFactory>();
  SetShutdownCommandProvider(g_factory.get());
}

void FreeShutdownCommandFactory() {
  // Unregisters only while this instance is still the provider, so a provider set later is left in
  // place.
  if (ShutdownCommandProvider() == g_factory.get()) SetShutdownCommandProvider(nullptr);
  g_factory.reset();
}
