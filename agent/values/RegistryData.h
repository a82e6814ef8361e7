// Typed registry values as raw registry bytes: what records, modules and
// results exchange.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "values/RegistryTypes.h"
#include "values/ServiceObject.h"

template <class T>
class Clonable {
 public:
  virtual ~Clonable() = default;
  virtual std::unique_ptr<T> Clone() const = 0;
};

class IRegistryData : public Clonable<IRegistryData>, public ServiceObject {
 public:
  IRegistryData() : ServiceObject("IRegistryData") {}
  virtual DWORD Type() const = 0;
  virtual const BYTE* Data() const = 0;
  virtual DWORD Size() const = 0;
};

class NoneData : public IRegistryData {
 public:
  std::unique_ptr<IRegistryData> Clone() const override { return std::make_unique<NoneData>(); }
  DWORD Type() const override { return REG_NONE; }
  const BYTE* Data() const override { return nullptr; }
  DWORD Size() const override { return 0; }
};

// A value of type T held as registry bytes of one type.
template <class T>
class RegistryData : public IRegistryData {
 public:
  DWORD Type() const override { return type_; }
  const BYTE* Data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD Size() const override { return static_cast<DWORD>(bytes_.size()); }

  virtual void Set(const T& value) = 0;
  virtual T Get() const = 0;

  // The raw bytes as they came (from a record or a module).
  void SetBytes(const BYTE* data, DWORD size) {
    if (data && size) bytes_.assign(data, data + size);
    else bytes_.clear();
  }

 protected:
  explicit RegistryData(DWORD type) : type_(type) {}
  std::vector<BYTE> bytes_;

 private:
  DWORD type_;
};

class IntegerData : public RegistryData<DWORD> {
 public:
  IntegerData() : RegistryData(REG_DWORD) {}
  explicit IntegerData(DWORD value) : IntegerData() { Set(value); }
  std::unique_ptr<IRegistryData> Clone() const override;
  void Set(const DWORD& value) override;
  // Requires 4 bytes; fewer read as 0.
  DWORD Get() const override;
};

class StringData : public RegistryData<std::u16string> {
 public:
  StringData() : RegistryData(REG_SZ) {}
  explicit StringData(const std::u16string& text) : StringData() { Set(text); }
  std::unique_ptr<IRegistryData> Clone() const override;
  // The characters and one NUL.
  void Set(const std::u16string& text) override;
  // The text up to its first NUL (or the end of the bytes).
  std::u16string Get() const override;
};

class BinaryData : public RegistryData<const BYTE*> {
 public:
  BinaryData() : RegistryData(REG_BINARY) {}
  BinaryData(const BYTE* data, DWORD size) : BinaryData() { SetBytes(data, size); }
  std::unique_ptr<IRegistryData> Clone() const override;
  void Set(const BYTE* const&) override {}
  const BYTE* Get() const override { return Data(); }
};

class MultiStringData : public RegistryData<std::vector<std::u16string>> {
 public:
  MultiStringData() : RegistryData(REG_MULTI_SZ) {}
  explicit MultiStringData(const std::vector<std::u16string>& strings) : MultiStringData() { Set(strings); }
  std::unique_ptr<IRegistryData> Clone() const override;
  void Set(const std::vector<std::u16string>& strings) override { SetStrings(strings); }
  std::vector<std::u16string> Get() const override { return GetStrings(); }

  // An empty list has no bytes; otherwise each string with its NUL, then one
  // more NUL.
  void SetStrings(const std::vector<std::u16string>& strings);
  std::vector<std::u16string> GetStrings() const;

  // The strings of REG_MULTI_SZ bytes: a string is taken while its NUL lies
  // within the data and at least one more character follows it.
  static std::vector<std::u16string> Split(const BYTE* data, DWORD size);
};
