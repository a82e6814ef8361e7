// Reference counting for the test objects of the COM tests.
#pragma once

#include <atomic>

#include "com/ComObject.h"

template <typename... Intfs>
class TestComObject : public ComObjectBase, public Intfs... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<Intfs...>(this, riid, ppv); }
  ULONG AddRef() override { return ++FCount; }
  // The count starts at zero, so an object lives only once AddRef is called; the Release that
  // reaches zero calls ComWithdraw, then deletes it, so objects must come from new.
  ULONG Release() override {
    const ULONG count = --FCount;
    if (count == 0) {
      ComWithdraw();
      delete this;
    }
    return count;
  }

 private:
  std::atomic<ULONG> FCount{0};
};
