// Loads the settings tree from its XML file and saves it back.
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>

#include "TApplicationRegistry_Unit.h"

// The code Load answers for a file that is not well-formed XML.
constexpr std::uint32_t XML_E_NOT_WELL_FORMED = 0xC00CE500u;
// The deepest nesting of keys the reader takes.
constexpr int kMaxKeyLevels = 256;

class TAbstractAppRegistryManager {
 public:
  explicit TAbstractAppRegistryManager(TApplicationRegistry* Registry) : Registry(Registry) {}
  TAbstractAppRegistryManager(const TAbstractAppRegistryManager&) = delete;
  TAbstractAppRegistryManager& operator=(const TAbstractAppRegistryManager&) = delete;
  virtual ~TAbstractAppRegistryManager() = default;

  // Both answer 0 on success, else an HRESULT-style code; neither raises.
  virtual std::uint32_t Load() = 0;
  virtual std::uint32_t Save() = 0;

  TApplicationRegistry* Registry;  // not owned
  // After a Load that failed on a file that exists: the copy of that file
  // kept beside it (empty when none could be made), so that the next save
  // does not take the only copy of the settings with it.
  QString DamagedCopy;
};

// The settings file: UTF-16 XML, "Root" holding nested "Key" elements with
// their "ValueKey" elements.
class TXMLAppRegistryManager : public TAbstractAppRegistryManager {
 public:
  TXMLAppRegistryManager(TApplicationRegistry* Registry, const QString& FileName)
      : TAbstractAppRegistryManager(Registry), FileName(FileName) {}

  // 0 when the file is missing or was read; XML_E_NOT_WELL_FORMED, and
  // nothing loaded, for a broken file or one with keys nested deeper than
  // kMaxKeyLevels; E_FAIL for a node that does not belong, keeping what was
  // read before it. Adds to the tree. A file that does not load is copied
  // to "<FileName>.damaged" (replacing an older copy); see DamagedCopy.
  std::uint32_t Load() override;
  // Replaces the file with the whole tree; on failure the old file stays.
  // Saves from several threads write one after the other, each the tree as
  // it stands when its turn comes, so that the last one leaves the latest.
  std::uint32_t Save() override;

  QString FileName;

 private:
  std::mutex FSaveLock;
};
