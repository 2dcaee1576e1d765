#pragma once
#include <string>
#include <vector>

namespace kuv::tools::starter {

// What this start sets in the terminal's settings (OrvoTerm.ini), in code
// page 850: the work date always, the language and the device only when
// asked for this start.
struct ThisStart {
    std::string date;      // YYYYMMDD
    std::string language;  // empty: the user's own
    std::string device;    // empty: the user's own
};

// A key of OrvoTerm.ini set for this start only, and what the user had there.
struct Borrowed {
    std::string key, ownValue, startValue;
};

// Writes the work directory's Sessio.ini (the module's title and menu name,
// as the suite's menu would; other keys kept) and OrvoTerm.ini (this start's
// values; the user's colours and other keys kept), each aside and then put
// in place. `workDir` is the system's form of the directory, ending in its
// separator. On failure, `failed` names the file and errno says why.
bool WriteSessionFiles(const std::string& workDir, const std::string& module, const ThisStart& start,
                       std::vector<Borrowed>& borrowed, std::string& failed);

// Once the process `pid` (the module, which the starter becomes) has ended,
// puts back the user's own values of what this start borrowed, unless
// someone has changed them meanwhile. Runs detached from the terminal, so
// that the module's signals and exit status stay its own.
void GiveBackWhenEnded(int pid, const std::string& workDir, const std::vector<Borrowed>& borrowed);

}  // namespace kuv::tools::starter
