// An in-process test module, test executables and environments that
// record what the agent does with them.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseModuleCommandExecutable.h"
#include "core/Command.h"
#include "core/Dispatcher.h"
#include "core/EventLog.h"
#include "core/ExecutionEnvironment.h"
#include "core/Module.h"
#include "win/Handles.h"

namespace test {

// A loaded library, unloaded at the end of the scope.
class Library {
 public:
  explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  HMODULE get() const { return handle_; }

 private:
  void* handle_;
};

// A module whose texts come from the fixture library that holds only a
// string table.
class TestModule : public Module {
 public:
  TestModule(const std::u16string& id, const std::u16string& name, HMODULE strings)
      : Module(u"C:\\Program Files\\Test\\" + name + u"Module.dll"), strings_(strings) {
    SetIdentity(id, name, 1);
  }
  TextSource Strings() const override { return TextSource::Library(strings_); }

 protected:
  DWORD DoInitialize(MODULE_INIT_CONTEXT*) override { return 0; }
  DWORD DoFinalize(MODULE_INIT_CONTEXT*) override { return 0; }

 private:
  HMODULE strings_;
};

struct LoggedEvent {
  WORD type;
  WORD category;
  DWORD id;
  std::vector<std::u16string> strings;
};

// Events of every environment that uses it, in order.
class EventRecorder {
 public:
  void Add(LoggedEvent event) {
    std::lock_guard lock(lock_);
    events_.push_back(std::move(event));
  }
  std::vector<LoggedEvent> Events() const {
    std::lock_guard lock(lock_);
    return events_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<LoggedEvent> events_;
};

class RecordingLogger : public Logger {
 public:
  explicit RecordingLogger(EventRecorder& recorder) : recorder_(recorder) {}
  BOOL Log(WORD type, WORD category, DWORD eventId, const char* format,
           std::initializer_list<EventArgument> arguments) override {
    LoggedEvent event{type, category, eventId, {}};
    auto argument = arguments.begin();
    for (const char* letter = format; *letter; ++letter, ++argument) event.strings.push_back(argument->Format(*letter));
    recorder_.Add(std::move(event));
    return TRUE;
  }

 private:
  EventRecorder& recorder_;
};

// Progress and results as a record would receive them.
struct Written {
  std::mutex lock;
  std::vector<std::pair<DWORD, DWORD>> progress;  // checkpoint, wait hint
  std::vector<ServiceResult> results;
  std::vector<LONGLONG> resultTimes;
  DWORD writeResultError = 0;

  std::size_t ResultCount() {
    std::lock_guard guard(lock);
    return results.size();
  }
  std::vector<std::pair<DWORD, DWORD>> Progress() {
    std::lock_guard guard(lock);
    return progress;
  }
};

class TestEnvironment : public ExecutionEnvironment {
 public:
  TestEnvironment(DWORD code, Module* module, Written& written, EventRecorder* events = nullptr,
                  ExecutionEnvironment* parent = nullptr)
      : ExecutionEnvironment(CommandDescriptor(code), parent, module), written_(written) {
    if (events) SetLogger(std::make_unique<RecordingLogger>(*events));
  }
  DWORD WriteProgress() override {
    std::lock_guard guard(written_.lock);
    written_.progress.emplace_back(Checkpoint(), WaitHint());
    return 0;
  }
  DWORD WriteResult(const ServiceResult& result) override {
    std::lock_guard guard(written_.lock);
    written_.results.push_back(result);
    written_.resultTimes.push_back(static_cast<LONGLONG>(GetTickCount64()));
    return written_.writeResultError;
  }

 private:
  Written& written_;
};

// A module command whose execution mode and work the test chooses.
class TestCommandExecutable : public BaseModuleCommandExecutable {
 public:
  using ModeFunction = std::function<DWORD(TestCommandExecutable&)>;
  using RunFunction = std::function<void(TestCommandExecutable&, ULONGLONG)>;

  // What a test reads after the command (and this object) is gone.
  struct Counts {
    std::atomic<int> modeAsked{0};
    std::atomic<int> runs{0};
  };

  TestCommandExecutable(ModeFunction mode, RunFunction run, LONG timeLimit = NO_TIME_LIMIT)
      : BaseModuleCommandExecutable(timeLimit), mode_(std::move(mode)), run_(std::move(run)) {}

  std::shared_ptr<Counts> counts = std::make_shared<Counts>();

 protected:
  DWORD QueryExecutionMode() override {
    Result().Origin = ORIGIN_MODULE;
    ++counts->modeAsked;
    return mode_ ? mode_(*this) : EXECUTION_MODE_RUN;
  }

  void Run(ULONGLONG context) override {
    ++counts->runs;
    if (run_) run_(*this, context);
  }

 private:
  ModeFunction mode_;
  RunFunction run_;
};

// An unnamed manual-reset event.
class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  void Set() { SetEvent(handle_); }
  bool Wait(DWORD ms = INFINITE) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Waits (polling) until the condition holds or the time is over.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD ms = 20000) {
  ULONGLONG end = GetTickCount64() + ms;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    Sleep(5);
  }
  return true;
}

// Waits until the system clock has just begun a new second, so that what
// follows runs within one second.
inline void AtStartOfSecond() {
  time_t start = time(nullptr);
  while (time(nullptr) == start) Sleep(1);
}

}  // namespace test
