// Data database files in older or foreign layouts, written through the
// sqlite3 C API as another program would have left them.
#pragma once

#include <filesystem>
#include <string>

#include "SqliteFile.h"

namespace dbfixture {

// The version-1 layout of scheduled_events; unlike V3Events it has no EnableTimeOut, Sender or
// Email columns, and both end with CopyID.
inline const std::string V1Events =
    "CREATE TABLE scheduled_events (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ParentID INTEGER, "
    "EventType INTEGER, Start TIMESTAMP, Finish TIMESTAMP, Options INTEGER, Caption VARCHAR(255), "
    "RecurrenceIndex INTEGER, RecurrenceInfo BLOB, ResourceID BLOB, Location VARCHAR(255), Message VARCHAR(255), "
    "ReminderDate TIMESTAMP, ReminderMinutes INTEGER, State INTEGER, ActualStart TIMESTAMP, "
    "ActualFinish TIMESTAMP, ActionType INTEGER, LabelColor INTEGER, TimeOut INTEGER, ShowDialog BOOLEAN, "
    "AllowCancel BOOLEAN, ShowInfoMessage BOOLEAN, InfoMessage VARCHAR(255), ForceOperation BOOLEAN, "
    "CopyID INTEGER);";
// Adds EnableTimeOut before TimeOut, and Sender plus seven Email columns before CopyID;
// EmailOverrideSettings alone has a default.
inline const std::string V3Events =
    "CREATE TABLE scheduled_events (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ParentID INTEGER, "
    "EventType INTEGER, Start TIMESTAMP, Finish TIMESTAMP, Options INTEGER, Caption VARCHAR(255), "
    "RecurrenceIndex INTEGER, RecurrenceInfo BLOB, ResourceID BLOB, Location VARCHAR(255), Message VARCHAR(255), "
    "ReminderDate TIMESTAMP, ReminderMinutes INTEGER, State INTEGER, ActualStart TIMESTAMP, "
    "ActualFinish TIMESTAMP, ActionType INTEGER, LabelColor INTEGER, EnableTimeOut BOOLEAN, TimeOut INTEGER, "
    "ShowDialog BOOLEAN, AllowCancel BOOLEAN, ShowInfoMessage BOOLEAN, InfoMessage VARCHAR(255), "
    "ForceOperation BOOLEAN, Sender VARCHAR(80), EmailOverrideSettings BOOLEAN DEFAULT 0, EmailEnable BOOLEAN, "
    "EmailIncludeMachineResults BOOLEAN, EmailMachineResultTypes INTEGER, EmailSendTo VARCHAR(255), "
    "EmailSendCc VARCHAR(255), EmailSendBcc VARCHAR(255), CopyID INTEGER);";
// One result row with ID 5 for task 1: operation type 3, status 2, and counts of 4 machines, 1
// error and 1 warning.
inline const std::string OldResults =
    "CREATE TABLE task_execution_results (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, TaskID INTEGER NOT NULL, "
    "StartDate TIMESTAMP NOT NULL, OperationType INTEGER NOT NULL, Status INTEGER NOT NULL, "
    "MachinesCount INTEGER NOT NULL, ErrorsCount INTEGER NOT NULL, WarningsCount INTEGER NOT NULL);"
    "INSERT INTO task_execution_results VALUES (5, 1, '2020-05-06T07:08:09.000', 3, 2, 4, 1, 1);";
// Two detail rows, both with ResultID 5 so they belong to the OldResults row: PC1 with status 0
// 'done' and PC2 with status 2 'no answer'.
inline const std::string OldDetails =
    "CREATE TABLE task_execution_result_details (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "ResultID INTEGER NOT NULL, TimeOfCompletion TIMESTAMP NOT NULL, DomainName VARCHAR(80) NOT NULL, "
    "MachineName VARCHAR(80) NOT NULL, Status INTEGER NOT NULL, StatusDescription VARCHAR(255));"
    "INSERT INTO task_execution_result_details VALUES (1, 5, '2020-05-06T07:09:00.000', 'WORKGROUP', 'PC1', 0, "
    "'done'), (2, 5, '2020-05-06T07:09:01.000', 'CORP', 'PC2', 2, 'no answer');";
// MacType is spliced in as the SQL type of mac_address, so one layout can be written with
// different column types; the single entry PC1 (id 1) is reached through link 7, whose parent_id
// is -1.
inline std::string OldEntries(const std::string& MacType) {
  return "CREATE TABLE network_entries (id INTEGER NOT NULL, parent_id INTEGER, name VARCHAR(80) NOT NULL, "
         "fqdn VARCHAR(255), object_guid VARCHAR(80), type INTEGER NOT NULL, links_count INTEGER NOT NULL, "
         "user_name VARCHAR(80), password VARCHAR(255), mac_address " +
         MacType +
         ", created TIMESTAMP NOT NULL, last_modified TIMESTAMP, PRIMARY KEY (id));"
         "INSERT INTO network_entries VALUES (1, NULL, 'PC1', 'pc1.corp.test', NULL, 3, 1, NULL, NULL, "
         "'00-11-22-33-44-55', '2020-01-01T00:00:00.000', NULL);"
         "CREATE TABLE network_entry_links (id INTEGER NOT NULL, parent_id INTEGER NOT NULL, "
         "network_entry_id INTEGER, name VARCHAR(80), link_view INTEGER, created TIMESTAMP NOT NULL, "
         "last_modified TIMESTAMP, PRIMARY KEY (id));"
         "INSERT INTO network_entry_links VALUES (7, -1, 1, NULL, 0, '2020-01-01T00:00:00.000', NULL);"
         "CREATE UNIQUE INDEX network_entries_idxID ON network_entries (ID);"
         "CREATE UNIQUE INDEX network_entry_links_idxID ON network_entry_links (ID);";
}

// "DBInfo" with one row of the two provider versions.
inline void WriteDBInfo(const std::filesystem::path& File, int Base, int Tasks) {
  // sqlite3 does not create missing folders, so the database's folder must exist before the file
  // is opened.
  std::filesystem::create_directories(File.parent_path());
  test::SqliteFile F(File);
  // GUID has a fixed default, so the insert below only has to supply the two version numbers.
  F.Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
         "GUID VARCHAR(80) NOT NULL DEFAULT '{0A1B2C3D-0000-1111-2222-333344445555}', "
         "BaseAppDBVersion INTEGER NOT NULL DEFAULT 0, DusklaneDBVersion INTEGER NOT NULL DEFAULT 0);");
  // Base goes to BaseAppDBVersion and Tasks to DusklaneDBVersion; e.g. WriteDBInfo(f, 3, 5) writes
  // VALUES (3, 5), the newer-version database the tests refuse.
  F.Exec("INSERT INTO DBInfo (BaseAppDBVersion, DusklaneDBVersion) VALUES (" + std::to_string(Base) + ", " +
         std::to_string(Tasks) + ");");
}

// Every table in its version-1 layout: tasks with time-outs 30, 0 and none.
inline void WriteVersion1Fixture(const std::filesystem::path& File) {
  // The SqliteFile inside WriteDBInfo is gone by the time it returns, so the one opened next is
  // the only handle on the file.
  WriteDBInfo(File, 1, 1);
  test::SqliteFile F(File);
  F.Exec(OldEntries("VARCHAR(17)"));
  F.Exec(V1Events);
  // Columns that are not named stay NULL, since V1Events gives them no defaults; the rows also
  // differ in ActionType (0, 5, 10) and LabelColor (1, 2, 3).
  F.Exec("INSERT INTO scheduled_events (ID, Caption, ActionType, LabelColor, TimeOut, InfoMessage, CopyID) VALUES "
         "(3, 'Night', 0, 1, 30, 'Going down', NULL), (8, 'Noon', 5, 2, 0, 'Lunch', NULL), "
         "(9, 'Later', 10, 3, NULL, NULL, NULL);");
  // Results come before details, whose ResultID 5 points at the row OldResults inserts.
  F.Exec(OldResults);
  F.Exec(OldDetails);
}

}  // namespace dbfixture
