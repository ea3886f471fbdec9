#pragma once

#include <functional>

// Called just before an update restarts the program, to let go of the
// single-instance socket so the new build does not hand itself over to this
// process. Nothing by default; the host may set it before start-up runs.
void setUpdateRestartHook(std::function<void()> releaseSingleInstance);
// Runs the hook above, if any; the update service calls it.
void runUpdateRestartHook();
