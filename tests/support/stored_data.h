#pragma once
#include <string>

#include "support/temp_dir.h"

namespace kuv::test {

// The data files of a test directory as they are stored, whichever engine
// keeps them, for tests that look or reach behind the record manager as
// another program would. `relative` is the file's path below the directory.
bool StoredFileExists(const TempDir& dir, const std::string& relative);
void RemoveStoredFile(const TempDir& dir, const std::string& relative);
// Runs a statement on the file's records (the table is named "records"),
// written in the SQL of the engine in use; true when it ran.
bool ChangeStoredRecords(const TempDir& dir, const std::string& relative, const std::string& localSql,
                         const std::string& serverSql);

}  // namespace kuv::test
