#pragma once
#include <string>
#include <vector>

namespace kuv::tools {

// Each command returns the program's exit status; messages go to standard error.
int CreateCommand(const std::string& root, const std::string& name);
int ExportCommand(const std::string& root, const std::string& name, bool raw);
int ImportCommand(const std::string& root, const std::string& name, const std::string& file, bool raw);
int DumpCommand(const std::string& root, const std::string& name, int key);
int LockCommand(const std::string& root, const std::string& name, bool wholeFile, const std::string& hexKey, double seconds);
int CompileCommand(const std::string& definition, const std::string& output);
// `owners`: about that many owners a property (1 to 500), or 0 for about ten.
int DemoCommand(const std::string& root, unsigned long long seed, int properties, int owners);
// Copies every data file of the root to the server its Orvo.ini names, or
// back beside the program: each file replaced whole, filled in one transaction.
int CopyCommand(const std::string& root, bool toServer);
// Brings the delivered files (forms, language files, help pages, data
// definitions) of the installed suite, or of `from`, into the root,
// replacing those that differ; nothing else of the root is touched.
int UpdateRootCommand(const std::string& root, std::string from);
// Gives every record of a data file written before records carried
// checksums its checksum.
int RepairChecksumsCommand(const std::string& root, const std::string& name);

}  // namespace kuv::tools
