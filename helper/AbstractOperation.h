// The operations of the helper: one per verb, driven through Initialize,
// Execute and Finalize by the entry function.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "values/Initializable.h"
#include "values/ServiceObject.h"
#include "win/Handles.h"
#include "win/StringResources.h"

namespace nimbrel {

// The options of the verb: the arguments after it, in their order.
class OperationParams : public ServiceObject {
 public:
  explicit OperationParams(std::vector<std::u16string> options)
      : ServiceObject("OperationParams"), options_(std::move(options)) {}
  const std::vector<std::u16string>& Options() const { return options_; }

 private:
  std::vector<std::u16string> options_;
};

// Exit codes of the windows.
constexpr DWORD EXIT_ABORTED = 100;
constexpr DWORD EXIT_CANCELLED = 101;

// Options and verbs compare with A to Z folded, nothing else.
bool IsOption(const std::u16string& argument, std::u16string_view option);
// A decimal number as wcstol reads it with a 32-bit long: leading blanks, a
// sign, digits up to the first other character (none: 0); out of range
// clamps to the nearest 32-bit limit.
LONG ReadNumber(const std::u16string& text);
// The Windows version class of this machine (0 unknown, 1 NT 4.0 or older).
DWORD GetWindowsVersionClass();

class AbstractOperation : public InitializableExt<const OperationParams> {
 public:
  explicit AbstractOperation(const char* className) { SetClassName(className); }

  virtual DWORD Execute(HINSTANCE instance) = 0;
  // Closes what the operation shows; the exit code was set before.
  virtual void Close(DWORD exitCode);

  // Sets the finished flag with its exit code; false when it was set
  // already (the first one decides).
  bool Finish(DWORD exitCode);
  bool IsFinished() const { return finished_.load(); }
  // Finished, or aborted already: an abort event that is set finishes the
  // operation here rather than at the watcher thread's first look, which may
  // come after a window was shown.
  bool FinishedOrAborted();
  DWORD ExitCode() const;

 protected:
  // The id, the abort event and its watcher thread.
  DWORD DoInitialize(const OperationParams* params) override;
  DWORD DoFinalize(const OperationParams* params) override;

  std::u16string id_;

 private:
  friend DWORD HelperEventWatcher(void* operation);
  mutable std::mutex finishLock_;
  std::atomic<bool> finished_{false};
  DWORD exitCode_ = 0;
  HANDLE event_ = nullptr;
  HANDLE watcher_ = nullptr;
};

// The abort event of an id ("Global\" + id, the id alone on NT 4.0); null
// with the last error. An id that is not a plain name opens nothing.
HANDLE OpenHelperEvent(const std::u16string& id);
DWORD HelperEventWatcher(void* operation);

}  // namespace nimbrel
