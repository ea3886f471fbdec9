#pragma once

#include <QString>
#include <QtGlobal>

// Finds `entry` in one of the program's modules (libraries it loads when first
// needed rather than at start): in the process already when a test links the
// module's code, else the file `fileName` in the lib folder beside the
// program's bin folder (an installed program and the build alike), else the
// module at its build path. A loaded module is never unloaded: what it made
// may live to the end of the process. Null, with each place tried and why in
// `failure`, when none gives it.
QFunctionPointer resolveProgramModuleEntry(
    const char *entry, const QString &fileName, const QString &buildPath, QString *failure);
