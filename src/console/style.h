#pragma once
#include <string>

namespace kuv::console {

// Selects a colour kind by letters ("U" input, "R" reverse, "N" normal, none
// of them highlighted); "+" saves the current kind first, "-" goes back to the
// saved one. The text comes back upper-cased.
void SetStyle(std::string& style);
void SetStyle(const char* style);
inline void SetStyle(std::string&& style) { SetStyle(style); }

// Keeps a "+" style for a scope: SetStyle(style) now, SetStyle("-") at the end.
class StyleScope {
public:
    explicit StyleScope(const char* style) { SetStyle(style); }
    ~StyleScope() { SetStyle("-"); }
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;
};

}  // namespace kuv::console
