#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kuv::console {

// What the module does for its forms, called back by the driver.
struct FormHooks {
    std::function<void(int form)> PaintForm;
    std::function<void(int form, int field)> ShowField;
    // 0 accepts the typed text; the field number may be changed.
    std::function<int(int form, const std::string& typed, std::int16_t& field, std::int16_t key)> CheckField;
    // 0 accepts the form.
    std::function<int(int form, std::int16_t key)> ConfirmForm;
    // Browse lists (F4): the key a list starts from and the prefix it keeps
    // to (0 opens it; another answer ends it with that result), the text of
    // the line of the record just read, and what a chosen record puts into
    // the form (a list number set to 0 opens the list again).
    std::function<int(int list, std::string& startKey, std::string& prefix)> BrowseStart;
    std::function<std::string(int list)> BrowseLine;
    std::function<void(std::int16_t& list, int form, std::int16_t& field)> BrowsePick;
};
extern FormHooks Hooks;

// Lets the user fill in form `form` of the FormSet (a negative number runs it
// as a linked form) and returns in `key` the key that ended it.
void RunForm(std::int16_t& form, std::int16_t pgUpLeaves, std::int16_t pgDnLeaves, std::int16_t& key);

}  // namespace kuv::console
