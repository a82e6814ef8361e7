/*
 * Starts the operation tree of a shutdown session and keeps a list of running roots, so that
 * Windows session logon and logoff events reach them. Execute builds and initializes the tree for
 * the session's code, lists it, then starts its worker thread, which unlists it when done. One
 * mutex guards the list for both forwarding and removal.
 */
#include "ShutdownSessions.h"

#include <algorithm>

#include "ModuleMessages.h"
#include "ShutdownOperations.h"
#include "win/WinError.h"

namespace corvane {

DusklaneSession::~DusklaneSession() = default;

Result DusklaneSession::Execute(const std::vector<std::u16string>& arguments, const ProgressMonitor& monitor) {
  Result result;
  // A null tree means the code has no operations: the result is an error with E_FAIL.
  std::unique_ptr<Operation> tree = BuildOperationTree(this, Code);
  if (!tree) {
    result.SetMessage(MSG_CODE_NOT_SUPPORTED, SEVERITY_ERROR, {Parameter(static_cast<DWORD>(Code), 'd')},
                      static_cast<DWORD>(E_FAIL));
    return result;
  }
  if (DWORD error = tree->Initialize(&arguments)) {
    result.SetMessage(MSG_UNABLE_TO_INITIALIZE, SEVERITY_ERROR, {Parameter(SYSTEM_ERROR_PLACEHOLDER)}, error);
    // The tree is finalized even after a failed Initialize; the unique_ptr then deletes it.
    tree->Finalize(&arguments);
    return result;
  }
  // Listed before its worker starts: a tree that ends at once unlists itself.
  Operation* root = tree.get();
  {
    std::lock_guard lock(treesLock_);
    trees_.push_back(root);
  }
  Status status = root->Start(monitor);
  if (status.Severity >= SEVERITY_ERROR) {
    // Start failed, so no worker owns the tree: it is unlisted, finalized and deleted here.
    RemoveOperation(root);
    tree->Finalize(&arguments);
  } else {
    tree.release();  // the worker owns it now
  }
  static_cast<Status&>(result) = status;
  return result;
}

Status DusklaneSession::OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) {
  Status kept;
  std::lock_guard lock(treesLock_);
  for (Operation* root : trees_) {
    Status status = root->OnSessionChange(event, windowsSessionId, monitor);
    // The most severe status is kept; on a tie, the earlier one wins. The lock held here makes a
    // finishing worker's RemoveOperation wait until forwarding ends.
    if (status.Severity > kept.Severity) kept = status;
  }
  return kept;
}

void DusklaneSession::RemoveOperation(Operation* root) {
  std::lock_guard lock(treesLock_);
  std::erase(trees_, root);
}

}  // namespace corvane
