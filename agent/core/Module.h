// The agent's model of a module: a plug-in library or the service itself.
#pragma once

#include <string>
#include <vector>

#include "values/Initializable.h"
#include "values/Messages.h"
#include "values/TextResources.h"

// The argument of a module's start and stop.
struct MODULE_INIT_CONTEXT {
  const std::vector<std::u16string>* Parameters = nullptr;  // not owned
  ServiceResult* Result = nullptr;                          // receives the outcome; not owned
  ULONGLONG Context = 0;                                    // the executable's context id
};

// A module is started in state 2 and stopped in states 0 and 4.
class Module : public InitializableExt<MODULE_INIT_CONTEXT> {
 public:
  explicit Module(std::u16string filePath) : filePath_(std::move(filePath)) { SetClassName("Module"); }

  // A GUID in braces, as the module reported it; empty until it was loaded.
  const std::u16string& Id() const { return id_; }
  // Used in event-log records.
  const std::u16string& Name() const { return name_; }
  const std::u16string& FilePath() const { return filePath_; }
  DWORD Version() const { return version_; }

  // The string table of the module's texts (its library's while it is
  // loaded); none by default.
  virtual TextSource Strings() const { return TextSource(); }

 protected:
  void SetIdentity(std::u16string id, std::u16string name, DWORD version) {
    id_ = std::move(id);
    name_ = std::move(name);
    version_ = version;
  }

 private:
  std::u16string id_;
  std::u16string name_;
  std::u16string filePath_;
  DWORD version_ = 0;
};
