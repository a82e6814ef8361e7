// "WbemScripting.SWbemLocator": the scripting face of the management
// service, as far as the system uses it. ConnectServer reaches a machine's
// namespace "root\cimv2" through its host; ExecQuery answers the queries of
// win/Wmi.h. Failures arrive as EWbemException carrying the HRESULT (EWbemException), as a
// late-bound call raises them:
//   0x80041064  credentials given for a connection to this machine itself
//   0x8004100E  a namespace other than "root\cimv2"
//   0x80070005  a refused logon
//   0x800706BA  the machine does not answer
//   0x80041017  an unknown query
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "win/HostWire.h"
#include "win/WinTypes.h"

constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT WBEM_E_LOCAL_CREDENTIALS = static_cast<HRESULT>(0x80041064u);

class EWbemException : public std::runtime_error {
 public:
  explicit EWbemException(HRESULT code);
  HRESULT ErrorCode;
};

// A property: empty, a number, a text, or an array of texts.
using WbemValue = std::variant<std::monostate, DWORD, std::u16string, std::vector<std::u16string>>;

class SWbemObject {
 public:
  // The property of that name (without regard to the case of A to Z);
  // empty when the object has none.
  WbemValue Get(std::u16string_view name) const;
  std::vector<std::pair<std::u16string, WbemValue>> Properties;
};

class SWbemServices {
 public:
  SWbemServices(std::u16string machine, bool withAccount, std::u16string user, std::u16string password);
  ~SWbemServices();
  SWbemServices(const SWbemServices&) = delete;
  SWbemServices& operator=(const SWbemServices&) = delete;

  std::vector<SWbemObject> ExecQuery(std::u16string_view query);
  const std::u16string& Machine() const { return machine_; }

 private:
  std::u16string machine_;
  bool withAccount_;
  std::u16string user_;
  std::u16string password_;
};

class SWbemLocator {
 public:
  // An empty user logs on as every other remote call does (the thread's
  // logon token, a network connection to the machine, or this machine).
  std::shared_ptr<SWbemServices> ConnectServer(std::u16string_view server, std::u16string_view nameSpace,
                                               std::u16string_view user, std::u16string_view password,
                                               std::u16string_view locale = {}, std::u16string_view authority = {},
                                               DWORD securityFlags = 0);
};

// CreateOleObject("WbemScripting.SWbemLocator").
std::shared_ptr<SWbemLocator> CreateSWbemLocator();
