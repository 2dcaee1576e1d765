#pragma once
#include <string>

namespace kuv::bench {

// The module's state for a report over every property of a demo root, as the
// form's defaults leave it, in Catalan, at 15/01/2026; its files open.
void OpenReport(const std::string& root);

}  // namespace kuv::bench
