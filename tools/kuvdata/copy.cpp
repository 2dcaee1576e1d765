/*
 * Copies each data file of the root between local files and the server that Orvo.ini names, one
 * file at a time. useServer switches where the root is served, and each file needs this order of
 * steps. First the source side is chosen and the positions of its records are collected with
 * StoredOrder. Then the destination side is chosen, the file is made anew, and every record is
 * read at its position from the still-open source and inserted in one transaction. The run stops
 * at the first file that fails, after the files before it have been copied. A run that finishes
 * leaves the root served from the server.
 */
#include <iostream>
#include <vector>

#include "commands.h"
#include "recman/codes.h"
#include "recman/record_manager.h"
#include "session/data_setting.h"
#include "tool_file.h"

namespace kuv::tools {

using namespace recman;

int CopyCommand(const std::string& root, bool toServer) {
    session::DataServer server;
    if (!session::ReadDataSetting(root, server))
        return Fail(root + "Orvo.ini names no server (section [Dades], key Servidor): there is nothing to copy to or from");
    const ServerSetting setting{server.connection, server.schema};
    auto useServer = [&](bool onServer) {
        if (onServer) ServeRootFromServer(root, setting);
        else ServeRootLocally(root);
    };
    const char* where = toServer ? "to the server" : "beside the program";
    const std::vector<std::string> files = DataFileNamesOf(root);
    if (files.empty()) return Fail("no definitions in " + root + "ddf");
    for (const std::string& name : files) {
        const DataFileNames names = NamesFor(root, name);
        std::string error;
        useServer(!toServer);
        ToolFile source;
        if (!source.Open(names, false, error)) {
            // A file can be skipped only on a file-not-found error, which is recognised by its
            // status text inside the message; any other open error ends the run.
            if (error.find(StatusText(status::kFileNotFound)) == std::string::npos) return Fail(error);
            std::cerr << "kuvdata: " << name << ": no such data file to copy, skipped\n";
            continue;
        }
        std::vector<std::uint32_t> positions;
        if (const std::int16_t st = StoredOrder(source, positions); st != 0)
            return Fail(names.dataPath + ": " + StatusText(st) + "; nothing of it was copied");

        useServer(toServer);
        if (CreateDataFile(names, true, error) != 0) return Fail(error);
        ToolFile destination;
        if (!destination.Open(names, false, error)) return Fail(error);
        std::string none;
        if (const std::int16_t st = destination.Call(op::kBeginTransaction, none); st != 0)
            return Fail(names.dataPath + ": " + StatusText(st));
        for (std::uint32_t position : positions) {
            std::string record;
            std::int16_t st = ReadAt(source, position, record);
            // A short record is completed and copied; the warning only says so.
            if (st == 0 && source.Complete(record))
                std::cerr << "kuvdata: " << name << ": a record of " << source.StoredLength() << " bytes where the layout has "
                          << source.RecordLength() << ": the rest is copied as an empty record\n";
            if (st == 0) st = destination.Call(op::kInsert, record);
            if (st != 0) {
                // A read or insert failure rolls back this file's inserts before the run stops.
                destination.Call(op::kRollBack, none);
                return Fail(names.dataPath + ": " + StatusText(st) + "; the copy of this file was undone");
            }
        }
        if (const std::int16_t st = destination.Call(op::kCommit, none); st != 0)
            return Fail(names.dataPath + ": " + StatusText(st) + "; the copy of this file was undone");
        std::cout << "kuvdata: " << name << ": " << Counted(static_cast<long long>(positions.size()), "record", "records")
                  << " copied " << where << "\n";
    }
    useServer(true);
    return 0;
}

}  // namespace kuv::tools
