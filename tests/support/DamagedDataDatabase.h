// Databases that their next open finds damaged: rows under an index whose
// schema names another column than the one it holds. The server must have
// the database closed.
#pragma once

#include <filesystem>
#include <string>

#include "SqliteFile.h"

namespace test {

inline void DamageDataDatabase(const std::filesystem::path& DBInfo) {
  SqliteFile file(DBInfo);
  file.Exec("DELETE FROM task_execution_results");
  for (int id = 1; id <= 40; ++id)
    file.Exec("INSERT INTO task_execution_results (ID, TaskID, StartDate, OperationType, Status, MachinesCount, "
              "ErrorsCount, WarningsCount, CancelCount) VALUES (" +
              std::to_string(id) + ", " + std::to_string(id * 3) + ", '2026-12-13T10:00:00.000', 0, " +
              std::to_string(id % 4) + ", 1, 0, 0, 0)");
  file.Exec(
      "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX \"task_execution_results_idxTaskID\" "
      "ON \"task_execution_results\" (\"Status\")' WHERE name='task_execution_results_idxTaskID'; "
      "PRAGMA writable_schema=OFF;");
}

// A system database (its log table) damaged the same way.
inline void DamageSystemDatabase(const std::filesystem::path& DBInfo) {
  SqliteFile file(DBInfo);
  for (int id = 1; id <= 40; ++id)
    file.Exec("INSERT INTO application_log (id, parent_id, message_type, operation, message, date) VALUES (" +
              std::to_string(100000 + id) + ", " + std::to_string(id % 3) + ", 0, 'Damage', 'Row', "
              "'2026-12-13T10:00:00.000')");
  file.Exec(
      "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX \"application_log_idxID\" "
      "ON \"application_log\" (\"parent_id\")' WHERE name='application_log_idxID'; "
      "PRAGMA writable_schema=OFF;");
}

}  // namespace test
