/*
 * Hands each synchronize request to the process-wide server synchroniser, and raises an exception
 * while none has been set.
 */
#include "TServerRunnableExecuter_Unit.h"

#include "Exception_Unit.h"
#include "TServerSynchronizer_Unit.h"

DWORD TServerRunnableExecuter::Synchronize(const TSynchronizeProc& Proc, void* Arg) {
  TServerSynchronizer* synchronizer = GetServerSynchronizer();
  if (!synchronizer) throw Exception(QStringLiteral("Server Synchronizer was not created."));
  return synchronizer->Synchronize(Proc, Arg);
}
