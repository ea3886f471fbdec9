/*
 * Keeps one process-wide callback in a function-local static; setting it replaces the last, and
 * running it unset does nothing.
 */
#include "main/app_update_entry.h"

namespace {
std::function<void()> &restartHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setUpdateRestartHook(std::function<void()> releaseSingleInstance)
{
    restartHook() = std::move(releaseSingleInstance);
}

void runUpdateRestartHook()
{
    if (restartHook())
        restartHook()();
}
