/*
 * Opens libarchive at run time and collects the functions it needs in one table of pointers. The
 * work runs inside a function-local static, so the first call to load() does it and later calls
 * get the same table or the same error, without another try. One missing symbol rejects the whole
 * library, so callers never get a partly filled table.
 */
#include "data/update/archive_library.h"

#include <QLibrary>

#include <type_traits>

namespace {
struct LoadedArchiveLibrary
{
    ArchiveLibrary functions;
    QString error;
};

LoadedArchiveLibrary loadArchiveLibrary()
{
    LoadedArchiveLibrary loaded;
    // libarchive.so.13, its name since version 3.0. Never unloaded.
    QLibrary library(QStringLiteral("archive"), 13);
    if (!library.load()) {
        loaded.error = QStringLiteral("cannot load libarchive: ") + library.errorString();
        return loaded;
    }
    // The pointer type comes from the field, but only the name string ties the field to a symbol:
    // a wrong pairing still compiles. The first missing name is the one reported.
    const auto resolve = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function && loaded.error.isEmpty())
            loaded.error = QStringLiteral("libarchive has no ") + QLatin1String(name);
    };
    ArchiveLibrary &f = loaded.functions;
    resolve(f.readNew, "archive_read_new");
    resolve(f.readFree, "archive_read_free");
    resolve(f.supportFilterGzip, "archive_read_support_filter_gzip");
    resolve(f.supportFormatTar, "archive_read_support_format_tar");
    resolve(f.openFilename, "archive_read_open_filename");
    resolve(f.nextHeader, "archive_read_next_header");
    resolve(f.readData, "archive_read_data");
    resolve(f.errorString, "archive_error_string");
    resolve(f.entryPathnameUtf8, "archive_entry_pathname_utf8");
    resolve(f.entryPathname, "archive_entry_pathname");
    resolve(f.entryHardlink, "archive_entry_hardlink");
    resolve(f.entrySymlink, "archive_entry_symlink");
    resolve(f.entryFiletype, "archive_entry_filetype");
    resolve(f.entryPerm, "archive_entry_perm");
    return loaded;
}
} // namespace

const ArchiveLibrary *ArchiveLibrary::load(QString *error)
{
    // Threads that arrive during the first call wait until it has finished.
    static const LoadedArchiveLibrary loaded = loadArchiveLibrary();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
