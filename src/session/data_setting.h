#pragma once
#include <string>

namespace kuv::session {

// Where a suite root keeps its data files, from its "Orvo.ini": section
// "Dades", key "Servidor" (a libpq connection string; empty or missing keeps
// the files beside the program) and key "Esquema" (the schema on the server,
// "kuv" when missing). Told to the record manager for the files opened from
// now on. A root without the setting is left as it is.
void ApplyDataSetting(const std::string& rootDir);

// The root's server setting; false when it names no server.
struct DataServer {
    std::string connection;
    std::string schema;
};
bool ReadDataSetting(const std::string& rootDir, DataServer& server);

}  // namespace kuv::session
