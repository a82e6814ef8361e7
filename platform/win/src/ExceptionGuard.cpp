#include "win/ExceptionGuard.h"

#include <cxxabi.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace {

struct GuardFrame {
  sigjmp_buf jump;
  volatile DWORD code = 0;
  GuardFrame* previous = nullptr;
};

thread_local GuardFrame* t_guard = nullptr;

// The alternate signal stack of a guarded thread, freed when the thread ends.
struct AlternateStack {
  void* memory = nullptr;
  ~AlternateStack() {
    if (!memory) return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    std::free(memory);
  }
};
thread_local AlternateStack t_stack;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[4];

int SignalIndex(int signal) {
  for (int i = 0; i < 4; ++i)
    if (kSignals[i] == signal) return i;
  return -1;
}

DWORD CodeOf(int signal) {
  switch (signal) {
    case SIGFPE: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    default: return EXCEPTION_ACCESS_VIOLATION;
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  if (GuardFrame* guard = t_guard) {
    guard->code = CodeOf(signal);
    siglongjmp(guard->jump, 1);
  }
  // Not guarded: what would have happened without us.
  const struct sigaction& previous = g_previous[SignalIndex(signal)];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler == SIG_IGN) {
    return;
  } else if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  sigaction(signal, &previous, nullptr);
  // A fault repeats when the instruction runs again; a sent signal does not.
  if (info->si_code <= 0) raise(signal);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  });
}

void EnsureAlternateStack() {
  if (t_stack.memory) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is there
  long minimum = sysconf(_SC_MINSIGSTKSZ);
  std::size_t size = 64 * 1024;
  if (minimum > 0 && static_cast<std::size_t>(minimum) * 4 > size) size = static_cast<std::size_t>(minimum) * 4;
  void* memory = std::malloc(size);
  if (!memory) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return;
  }
  t_stack.memory = memory;
}

}  // namespace

// A forced unwind carries no exception object: binding the reference to it
// is what catching it takes, so the null check stays out of here.
__attribute__((no_sanitize("undefined"))) DWORD RunGuarded(GuardedProc proc, void* context) {
  InstallHandlers();
  EnsureAlternateStack();
  GuardFrame frame;
  frame.previous = t_guard;
  if (sigsetjmp(frame.jump, 1) != 0) {
    t_guard = frame.previous;
    return frame.code;
  }
  t_guard = &frame;
  try {
    proc(context);
  } catch (abi::__forced_unwind&) {
    t_guard = frame.previous;
    throw;
  } catch (...) {
    t_guard = frame.previous;
    return EXCEPTION_CPP;
  }
  t_guard = frame.previous;
  return 0;
}
