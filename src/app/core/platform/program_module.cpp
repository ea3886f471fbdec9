/*
 * Looks up an exported function by name, first among the symbols already loaded in the process,
 * then in the library file beside the program, then at its build path.
 */
#include "core/platform/program_module.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

#include <dlfcn.h>

QFunctionPointer resolveProgramModuleEntry(
    const char *entry, const QString &fileName, const QString &buildPath, QString *failure)
{
    if (auto linked = reinterpret_cast<QFunctionPointer>(dlsym(RTLD_DEFAULT, entry)))
        return linked;
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/") + fileName;
    candidates << buildPath;
    candidates.removeDuplicates();
    QStringList reasons;
    for (const QString &path : std::as_const(candidates)) {
        QLibrary library(path);
        // QLibrary's destructor does not unload the library, so the returned pointer stays usable
        // after `library` goes out of scope.
        if (QFunctionPointer found = library.resolve(entry))
            return found;
        reasons << library.errorString();
    }
    if (failure)
        *failure = reasons.join(QStringLiteral("; "));
    return nullptr;
}
