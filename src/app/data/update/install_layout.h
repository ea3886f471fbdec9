#pragma once

#include <QString>

#include <optional>

// An updatable install: every build in its own folder, `current` a symbolic
// link to the one that starts:
//     <root>/versions/<build>/<executable>
//     <root>/current -> versions/<build>
// The folder must belong to the user running the program, so an update never
// writes into a system-wide install.
struct InstallLayout
{
    QString root;
    // Folder name of the running build.
    QString build;
    // The executable's path inside a build folder ("bin/quorvelin").
    QString executable;

    // The layout the program at `executablePath` runs from; none, with
    // `whyNot` set, when it is not in an updatable install folder.
    static std::optional<InstallLayout> detect(const QString &executablePath, QString *whyNot = nullptr);

    // Letters, digits, ".", "_" and "-", starting with a letter or digit:
    // nothing that could name another folder.
    static bool isValidBuildName(const QString &name);

    QString versionsPath() const;
    QString versionPath(const QString &buildName) const;
    QString currentLink() const;
    // The executable as started through `current`.
    QString currentExecutable() const;
    // The build folder `current` points at now, canonical; empty when unresolvable.
    QString currentTarget() const;

    // Points `current` at versions/<buildName>: a new link made beside it is
    // renamed over it, so `current` is never missing or half-written.
    bool switchCurrentTo(const QString &buildName, QString *error) const;
};
