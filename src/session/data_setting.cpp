#include "session/data_setting.h"

#include "platform/cp850.h"
#include "recman/record_manager.h"
#include "session/ini.h"

namespace kuv::session {

void ApplyDataSetting(const std::string& rootDir) {
    const std::string iniFile = rootDir + "Orvo.ini";
    std::string server = ReadIniValue(iniFile, "Dades", "Servidor");
    while (!server.empty() && server.back() == ' ') server.pop_back();
    if (server.empty()) return;
    std::string schema = ReadIniValue(iniFile, "Dades", "Esquema");
    while (!schema.empty() && schema.back() == ' ') schema.pop_back();
    if (schema.empty()) schema = "kuv";
    recman::ServeRootFromServer(rootDir, {platform::Cp850ToUtf8(server), platform::Cp850ToUtf8(schema)});
}

}  // namespace kuv::session
