/*
 * Reads a suite root's data-server setting from its Orvo.ini and, when one is present, points the
 * record manager at that server and schema.
 */
#include "session/data_setting.h"

#include "platform/cp850.h"
#include "recman/record_manager.h"
#include "session/ini.h"

namespace kuv::session {

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

bool ReadDataSetting(const std::string& rootDir, DataServer& server) {
    const std::string iniFile = rootDir + "Orvo.ini";
    // Only trailing spaces are dropped, so a value of spaces alone counts as no server.
    const std::string connection = Trimmed(ReadIniValue(iniFile, "Dades", "Servidor"));
    if (connection.empty()) return false;
    std::string schema = Trimmed(ReadIniValue(iniFile, "Dades", "Esquema"));
    if (schema.empty()) schema = "kuv";
    // The INI texts are code page 850, and the record manager gets them as UTF-8.
    server = {platform::Cp850ToUtf8(connection), platform::Cp850ToUtf8(schema)};
    return true;
}

void ApplyDataSetting(const std::string& rootDir) {
    DataServer server;
    if (ReadDataSetting(rootDir, server)) recman::ServeRootFromServer(rootDir, {server.connection, server.schema});
}

}  // namespace kuv::session
