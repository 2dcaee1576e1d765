#pragma once
#include <string>

namespace kuv::bench {

// A demo root of about that many owners made by the data tool (999
// properties, the most the form selects, of about owners / 999 owners each),
// once per process, under the system's temporary folder; with its data on
// the server `server` names (a libpq connection string, a schema of its own)
// when given.
std::string DemoRoot(int owners, const std::string& server = "");
// Removes the demo roots this process made, and their schemas on a server.
void RemoveDemoRoots();

// The module's state for a report over every property of a demo root, as the
// form's defaults leave it, in Catalan, at 15/01/2026; its files open.
void OpenReport(const std::string& root);
// The report over every property of the root, written as the module writes
// it: the spool's path.
std::string WriteReportSpool(const std::string& root);

}  // namespace kuv::bench
