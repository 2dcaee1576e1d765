#pragma once
#include <cstdint>
#include <string>

namespace kuv::report {

// The selection form's starting values: the work date, every property and
// owner, the work date's month, every method and concept.
void SetFormDefaults();
// The suite name of a data file the module opens, under the root ("DADES\\PropietH").
std::string DataFileName(std::int16_t fileId);
// Opens the five data files under their ids, each bound to its record buffer.
// A file that cannot be opened ends the program through the access error.
void OpenModuleFiles();
// Writes the names of concepts 1 to 8, read from the concept types, into the
// labels of their answer fields (characters 6 onward).
void NameConcepts();
// The company name printed on every page: "Orvo.ini", [Usuari] NomEmpresa.
void LoadCompanyName();

}  // namespace kuv::report
