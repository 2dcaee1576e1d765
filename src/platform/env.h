#pragma once
#include <string>

namespace kuv::platform {

// The value of an environment variable, in code page 850; an unset variable
// reads as an empty text.
std::string GetEnv(const std::string& name);

}  // namespace kuv::platform
