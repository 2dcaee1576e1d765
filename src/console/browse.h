#pragma once
#include <cstdint>
#include <string>

namespace kuv::console {

// Lets the user pick a record from browse list `number`, as frame `number` of
// the form file defines it (file id, key, window, a form to fill first, a
// list linked on F4; its title is the heading). The lines come from the
// module's BrowseLine hook and are kept in "Browse.tmp" in the work directory
// while the list is open. `result`: 0 when a record was chosen (it is then its
// data file's current record), -1 when the user left the list (or the form
// before it), or what BrowseStart answered when it refused to open it.
void Browse(std::int16_t& number, std::int16_t& result);

// The list's work file.
std::string BrowseWorkFile();

}  // namespace kuv::console
