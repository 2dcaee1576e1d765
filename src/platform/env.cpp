/*
 * Reads an environment variable, handing getenv the name in UTF-8 and returning its value in code
 * page 850.
 */
#include "platform/env.h"

#include <cstdlib>

#include "platform/cp850.h"

namespace kuv::platform {

std::string GetEnv(const std::string& name) {
    const char* value = std::getenv(Cp850ToUtf8(name).c_str());
    return value ? Utf8ToCp850(value) : std::string();
}

}  // namespace kuv::platform
