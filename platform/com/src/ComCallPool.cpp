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

namespace {

// A thread's wake-up: set once by the waker, taken by the thread. It sleeps
// in the kernel at once (a semaphore of the library spins and yields first,
// system calls that cost more than they save here).
class WakeSignal {
 public:
  void release() {
    {
      std::lock_guard locker(FLock);
      FSet = true;
    }
    FChanged.notify_one();
  }
  bool try_acquire_for(std::chrono::milliseconds Time) {
    std::unique_lock locker(FLock);
    if (!FChanged.wait_for(locker, Time, [this] { return FSet; })) return false;
    FSet = false;
    return true;
  }
  void acquire() {
    std::unique_lock locker(FLock);
    FChanged.wait(locker, [this] { return FSet; });
    FSet = false;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet = false;
};

}  // namespace

struct ComCallPool::Worker {
  WakeSignal Wake;
  std::function<void()> Task;  // handed over before Wake is released
  ComWakeTarget Target;
};

ComCallPool::ComCallPool(int MaxThreads, std::chrono::milliseconds Expiry)
    : FMaxThreads(std::max(1, MaxThreads)), FExpiry(Expiry) {}

ComCallPool::~ComCallPool() {
  std::unique_lock locker(FLock);
  FStopping = true;
  for (Worker* w : FIdle) w->Wake.release();  // with no task: it ends
  FIdle.clear();
  FEnded.wait(locker, [this] { return FThreads == 0; });
}

void ComCallPool::Start(std::function<void()> Task) {
  std::unique_lock locker(FLock);
  if (!FIdle.empty()) {
    Worker* w = FIdle.back();
    FIdle.pop_back();
    w->Task = std::move(Task);
    const bool alone = FBusy++ == 0;
    locker.unlock();
    if (alone) w->Target.MoveHere();
    w->Wake.release();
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
    locker.unlock();
    bool woken = Self->Wake.try_acquire_for(FExpiry);
    if (!woken) {
      locker.lock();
      const auto it = std::find(FIdle.begin(), FIdle.end(), Self);
      if (it != FIdle.end()) {
        FIdle.erase(it);
        return End(locker);
      }
      locker.unlock();
      Self->Wake.acquire();  // a call was handed over as the wait ended
    }
    Task = std::move(Self->Task);
    if (!Task) {  // woken to end
      locker.lock();
      return End(locker);
    }
  }
}

void ComCallPool::End(std::unique_lock<std::mutex>&) {
  --FThreads;
  FEnded.notify_all();
}
