#pragma once

#include <QString>

// Saving a file the user asked for into their own folders. A name that came
// from a message (someone else's text) is never trusted: only its base name is
// used, made safe, and the copy never replaces or follows anything that exists.

// The folders a save can go to.
struct SaveFolders
{
    QString downloads;
    QString documents;

    // The desktop's own Downloads and Documents folders.
    static SaveFolders standard();
};

// Downloads when that folder exists, else Documents; empty when neither does.
QString chooseSaveFolder(const SaveFolders &folders);

// The name a file is saved under: the text after the last "/", control
// characters dropped, at most 255 UTF-8 bytes with the extension kept; an
// empty name, "." and ".." become "file".
QString safeSaveName(const QString &fileName);

// `folder` + "/" + the safe name when nothing of that name is in the folder,
// else the first free "stem_(n).ext" counting from 1. It only chooses.
QString resolveTargetFile(const QString &folder, const QString &fileName);

// Copies `sourcePath` into `folder` under the name `resolveTargetFile` gives.
// The target is created new (never through an existing file or link) with
// mode 0644; when its name is taken meanwhile the next free name is used.
// Returns the written path; throws PlainException on failure, leaving no
// partial file behind. The saved file is never opened or run.
QString copyToNewFile(const QString &sourcePath, const QString &folder, const QString &fileName);
