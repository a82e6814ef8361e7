#include "ComCallPool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

void ComWakeTarget::Bind() {
  if (FBound.load(std::memory_order_acquire)) return;
  FTid = gettid();
  if (sched_getaffinity(0, sizeof FMask, &FMask) == 0) FBound.store(true, std::memory_order_release);
}

void ComWakeTarget::MoveHere() {
  if (!FBound.load(std::memory_order_acquire)) return;
  const int cpu = sched_getcpu();
  if (cpu < 0 || !CPU_ISSET(cpu, &FMask)) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Marked after the move: a Restore that misses the mark runs before the
  // move is seen, and the wake-up's own Restore follows.
  if (sched_setaffinity(FTid, sizeof one, &one) == 0) FMoved.store(true, std::memory_order_release);
}

void ComWakeTarget::Restore() {
  if (FMoved.exchange(false, std::memory_order_acq_rel)) sched_setaffinity(0, sizeof FMask, &FMask);
}

// An idle thread sleeps on its own condition variable, with the pool's lock,
// until a call (or the end) is handed to it. (A std::binary_semaphore spins
// and yields before it sleeps: system calls that cost more than they save.)
struct ComCallPool::Worker {
  std::condition_variable Wake;
  bool Woken = false;          // set with the lock, with Task
  std::function<void()> Task;  // none when woken to end
  ComWakeTarget Target;
};

ComCallPool::ComCallPool(int MaxThreads, std::chrono::milliseconds Expiry)
    : FMaxThreads(std::max(1, MaxThreads)), FExpiry(Expiry) {}

ComCallPool::~ComCallPool() {
  std::unique_lock locker(FLock);
  FStopping = true;
  for (Worker* w : FIdle) {
    w->Woken = true;  // with no task: it ends
    w->Wake.notify_one();
  }
  FIdle.clear();
  FEnded.wait(locker, [this] { return FThreads == 0; });
}

void ComCallPool::Start(std::function<void()> Task) {
  std::unique_lock locker(FLock);
  if (!FIdle.empty()) {
    Worker* w = FIdle.back();
    FIdle.pop_back();
    w->Task = std::move(Task);
    w->Woken = true;
    const bool alone = FBusy++ == 0;
    locker.unlock();
    if (alone) w->Target.MoveHere();
    w->Wake.notify_one();
    return;
  }
  if (FThreads < FMaxThreads) {
    ++FThreads;
    ++FBusy;
    locker.unlock();
    auto worker = std::make_unique<Worker>();
    worker->Task = std::move(Task);
    try {
      std::thread([this, self = worker.get()] {
        const std::unique_ptr<Worker> owned(self);
        pthread_setname_np(pthread_self(), "COM call");
        Main(self, std::move(self->Task));
      }).detach();
      worker.release();
      return;
    } catch (const std::system_error&) {
      // No new thread now: the call waits for a thread that runs.
      Task = std::move(worker->Task);
      locker.lock();
      --FThreads;
      --FBusy;
    }
  }
  FQueue.push_back(std::move(Task));
}

namespace {
thread_local const ComCallPool* tPool = nullptr;  // the pool of a worker thread
}

bool ComCallPool::RunsAlone() {
  if (tPool != this) return false;
  std::lock_guard locker(FLock);
  return FBusy == 1;
}

int ComCallPool::ThreadCount() {
  std::lock_guard locker(FLock);
  return FThreads;
}

int ComCallPool::IdleThreads() {
  std::lock_guard locker(FLock);
  return static_cast<int>(FIdle.size());
}

void ComCallPool::Main(Worker* Self, std::function<void()> Task) {
  Self->Target.Bind();
  tPool = this;
  for (;;) {
    Self->Target.Restore();
    if (Task) {
      Task();
      Task = nullptr;  // what the call held goes before the next one starts
    }
    std::unique_lock locker(FLock);
    if (!FQueue.empty()) {
      Task = std::move(FQueue.front());
      FQueue.pop_front();
      continue;
    }
    --FBusy;
    if (FStopping) return End(locker);
    FIdle.push_back(Self);
    Self->Woken = false;
    if (!Self->Wake.wait_for(locker, FExpiry, [Self] { return Self->Woken; })) {
      std::erase(FIdle, Self);  // never handed anything: still listed
      return End(locker);
    }
    Task = std::move(Self->Task);
    if (!Task) return End(locker);  // woken to end
  }
}

void ComCallPool::End(std::unique_lock<std::mutex>&) {
  --FThreads;
  FEnded.notify_all();
}
