#pragma once

#include <QString>

#include <archive.h>
#include <archive_entry.h>

// The libarchive functions the update unpacker calls. The library is loaded
// when an update is first unpacked instead of with the program: it and what it
// links (an XML parser, a crypto library, compressors) were loaded and
// relocated at every start for something done once in a while.
struct ArchiveLibrary
{
    decltype(&archive_read_new) readNew = nullptr;
    decltype(&archive_read_free) readFree = nullptr;
    decltype(&archive_read_support_filter_gzip) supportFilterGzip = nullptr;
    decltype(&archive_read_support_format_tar) supportFormatTar = nullptr;
    decltype(&archive_read_open_filename) openFilename = nullptr;
    decltype(&archive_read_next_header) nextHeader = nullptr;
    decltype(&archive_read_data) readData = nullptr;
    decltype(&archive_error_string) errorString = nullptr;
    decltype(&archive_entry_pathname_utf8) entryPathnameUtf8 = nullptr;
    decltype(&archive_entry_pathname) entryPathname = nullptr;
    decltype(&archive_entry_hardlink) entryHardlink = nullptr;
    decltype(&archive_entry_symlink) entrySymlink = nullptr;
    decltype(&archive_entry_filetype) entryFiletype = nullptr;
    decltype(&archive_entry_perm) entryPerm = nullptr;

    // The loaded functions; nullptr, with `error` set, when the library or one
    // of them is missing. Loaded once.
    static const ArchiveLibrary *load(QString *error);
};
