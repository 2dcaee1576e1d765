#pragma once
#include <functional>

namespace kuv::platform {

// Work to do whenever the program is about to wait for the user: what may be
// held only while the program is busy (a data file's read snapshot) is let go.
void AddIdleHandler(std::function<void()> handler);
void RunIdleHandlers();

}  // namespace kuv::platform
