// A COM call's thread registered with the threads manager for the call, so
// that what it touches in the databases runs on its own connections.
#pragma once

#include "TThreadsManager_Unit.h"

class TCallThreadScope {
 public:
  TCallThreadScope() : Manager(TThreadsManager::Instance()) {
    if (Manager) Manager->RegisterThread();
  }
  ~TCallThreadScope() {
    if (!Manager) return;
    try {
      Manager->UnregisterThread();
    } catch (...) {
    }
  }
  TCallThreadScope(const TCallThreadScope&) = delete;
  TCallThreadScope& operator=(const TCallThreadScope&) = delete;

 private:
  TThreadsManager* Manager;
};
