/*
 * Opens an existing data file, has the record manager give a checksum to each record that lacks
 * one, and prints the counts it returns. A run that fails still says how many records had been
 * given a checksum before it stopped. A run that finds records not matching their checksum reports
 * them and ends with status 1.
 */
#include <iostream>

#include "commands.h"
#include "platform/cp850.h"
#include "recman/record_manager.h"
#include "tool_file.h"

namespace kuv::tools {

// Gives the records written before records carried checksums their own, and
// says plainly what it did and what it left.
int RepairChecksumsCommand(const std::string& root, const std::string& name) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    ToolFile file;
    auto fail = [](const std::string& message) {
        std::cerr << "kuvdata: " << platform::ShownSafely(message, true) << "\n";
        return 1;
    };
    if (!file.Open(names, false, error)) return fail(error);
    recman::ChecksumCount count;
    const std::int16_t st = recman::AddMissingChecksums(file.Block(), count);
    // The status alone does not say how far the run got, so the message also carries the count of
    // records already given a checksum.
    if (st != 0)
        return fail(names.dataPath + ": " + StatusText(st) + "; " + std::to_string(count.added) +
                    " records had been given their checksum");
    std::cout << "kuvdata: " << names.dataPath << ": " << count.records << (count.records == 1 ? " record" : " records")
              << ", " << count.added << " given a checksum now, " << count.withChecksum << " had one already";
    if (count.damaged > 0)
        std::cout << "; " << count.damaged << (count.damaged == 1 ? " record does" : " records do")
                  << " not match the checksum it carries: damaged, left as it is";
    std::cout << "\n";
    return count.damaged > 0 ? 1 : 0;
}

}  // namespace kuv::tools
