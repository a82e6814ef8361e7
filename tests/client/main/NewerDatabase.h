// A database folder that the programs refuse: it holds a database of a
// newer version than theirs, so that whoever opens it is asked for another
// folder.
#pragma once

#include <filesystem>

#include "SqliteFile.h"

namespace test {

inline void PlantNewerDatabase(const std::filesystem::path& Folder) {
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  SqliteFile file(Folder / "DBInfo.db");
  file.Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID VARCHAR(80) NOT NULL DEFAULT "
            "'{0A1B2C3D-0000-1111-2222-333344445555}', ConfigDBVersion INTEGER);"
            "INSERT INTO DBInfo (ConfigDBVersion) VALUES (4);");
}

}  // namespace test
