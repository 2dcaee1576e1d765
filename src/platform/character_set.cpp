#include "platform/character_set.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>

namespace kuv::platform {
namespace {

bool CharactersAreUtf8() {
    const char* set = ::nl_langinfo(CODESET);
    return set && (::strcasecmp(set, "UTF-8") == 0 || ::strcasecmp(set, "UTF8") == 0);
}

}  // namespace

bool UseUtf8Characters(std::string* switchedTo) {
    if (switchedTo) switchedTo->clear();
    std::setlocale(LC_ALL, "");
    if (CharactersAreUtf8()) return true;
    // Only the character handling changes: the rest of the user's locale
    // (dates, sorting, messages of the system) stays as it was set.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"})
        if (std::setlocale(LC_CTYPE, name) && CharactersAreUtf8()) {
            if (switchedTo) *switchedTo = name;
            return true;
        }
    return false;
}

}  // namespace kuv::platform
