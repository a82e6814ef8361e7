#include "TDBContext_Unit.h"

#include <atomic>
#include <filesystem>

namespace {

std::atomic<int> NextSession{1};

// Folders are the same when they resolve to the same place; case counts.
bool SameFolder(const QString& A, const QString& B) {
  if (A.isEmpty() || B.isEmpty()) return A == B;
  std::error_code Ec;
  return std::filesystem::weakly_canonical(db::ResolveFolder(A), Ec) ==
         std::filesystem::weakly_canonical(db::ResolveFolder(B), Ec);
}

}  // namespace

TBaseDBContext::TBaseDBContext(const QString& DatabaseName, const QString& Folder)
    : FDatabase(QStringLiteral("AutoSession%1").arg(NextSession++)) {
  FDatabase.SetDatabaseName(DatabaseName);
  FDatabase.SetDirectory(Folder);
}

TBaseDBContext::~TBaseDBContext() { FDatabase.Close(); }

void TBaseDBContext::Opened(TAbstractAppDataBase* Database) {
  const QString Folder = Database->GetDirectory();
  if (SameFolder(FDatabase.Directory(), Folder)) return;
  // The owning thread sees the new folder at its next statement and opens
  // its connection there; a failure is raised to it then.
  FDatabase.SetDirectory(Folder);
  FDatabase.Close();
}

void TBaseDBContext::Closed() { FDatabase.Close(); }
