/*
 * Keeps handlers in a function-local static list created on first use, and runs them in the order
 * they were added.
 */
#include "platform/idle.h"

#include <vector>

namespace kuv::platform {

namespace {
std::vector<std::function<void()>>& Handlers() {
    static std::vector<std::function<void()>> handlers;
    return handlers;
}
}  // namespace

void AddIdleHandler(std::function<void()> handler) { Handlers().push_back(std::move(handler)); }

void RunIdleHandlers() {
    for (auto& h : Handlers()) h();
}

}  // namespace kuv::platform
