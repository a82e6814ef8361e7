// The two-step life cycle of executables, environments, modules and the
// dispatcher: Initialize and Finalize over a step argument T.
#pragma once

#include <mutex>

#include "values/ServiceObject.h"
#include "win/WinError.h"

template <class T>
class Initializable : public virtual ServiceObject {
 public:
  virtual DWORD Initialize(T* argument) = 0;
  virtual DWORD Finalize(T* argument) = 0;
};

// Life-cycle states.
constexpr DWORD STATE_NEW = 0;
constexpr DWORD STATE_INITIALIZING = 1;
constexpr DWORD STATE_INITIALIZED = 2;
constexpr DWORD STATE_FINALIZING = 3;
constexpr DWORD STATE_FINALIZED = 4;

// Initialize and Finalize as a guarded state machine around DoInitialize
// and DoFinalize. The lock is held only while the state is read or changed,
// never during a step, so another thread sees state 1 or 3 while a step runs
// and a step that the state does not allow answers ERROR_GEN_FAILURE.
template <class T>
class InitializableExt : public virtual Initializable<T> {
 public:
  DWORD Initialize(T* argument) override {
    DWORD before;
    {
      std::lock_guard lock(lock_);
      if (state_ == STATE_INITIALIZED) return ERROR_SUCCESS;
      if (state_ == STATE_INITIALIZING || state_ == STATE_FINALIZING) return ERROR_GEN_FAILURE;
      before = state_;
      state_ = STATE_INITIALIZING;
    }
    DWORD result = DoInitialize(argument);
    std::lock_guard lock(lock_);
    state_ = result == ERROR_SUCCESS ? STATE_INITIALIZED : before;
    return result;
  }

  DWORD Finalize(T* argument) override {
    {
      std::lock_guard lock(lock_);
      if (state_ == STATE_FINALIZED) return ERROR_SUCCESS;
      if (state_ != STATE_INITIALIZED) return ERROR_GEN_FAILURE;
      state_ = STATE_FINALIZING;
    }
    DWORD result = DoFinalize(argument);
    std::lock_guard lock(lock_);
    state_ = result == ERROR_SUCCESS ? STATE_FINALIZED : STATE_INITIALIZED;
    return result;
  }

  DWORD State() const {
    std::lock_guard lock(lock_);
    return state_;
  }

 protected:
  virtual DWORD DoInitialize(T* argument) = 0;
  virtual DWORD DoFinalize(T* argument) = 0;

  // For a forced move (a module marked finalized after a stop overran).
  void SetState(DWORD state) {
    std::lock_guard lock(lock_);
    state_ = state;
  }

 private:
  mutable std::recursive_mutex lock_;
  DWORD state_ = STATE_NEW;
};
