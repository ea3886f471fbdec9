/*
 * Works out from the running program's path whether it sits in an updatable install, and repoints
 * that install's `current` link. detect() resolves the path, walks up to the build folder, then
 * checks the link and the folders' ownership, and reports the first condition that fails.
 * switchCurrentTo() changes the link only and leaves the layout's own fields as detect() found
 * them.
 */
#include "data/update/install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
bool ownedByUs(const QFileInfo &info)
{
    return info.ownerId() == static_cast<uint>(::geteuid());
}

std::optional<InstallLayout> notUpdatable(QString *whyNot, const QString &reason)
{
    if (whyNot)
        *whyNot = reason;
    return std::nullopt;
}
} // namespace

std::optional<InstallLayout> InstallLayout::detect(const QString &executablePath, QString *whyNot)
{
    // Resolves links first: a program started through `current` would otherwise show no "versions"
    // folder above it. The result is empty when the file does not exist.
    const QString program = QFileInfo(executablePath).canonicalFilePath();
    if (program.isEmpty())
        return notUpdatable(whyNot, QStringLiteral("the program's path cannot be resolved"));

    // Walk up from the program to the folder whose parent is "versions".
    QString relative = QFileInfo(program).fileName();
    QDir dir = QFileInfo(program).absoluteDir();
    // For /a/versions/7/bin/app, `relative` starts as "app" and `dir` as /a/versions/7/bin. One
    // step makes them "bin/app" and /a/versions/7, whose parent is "versions", so the walk stops.
    // At the file system root no parent is left and detection fails.
    for (;;) {
        QDir parent = dir;
        if (!parent.cdUp() || parent.absolutePath() == dir.absolutePath())
            return notUpdatable(whyNot, QStringLiteral("the program does not run from <install>/versions/<build>"));
        if (parent.dirName() == QLatin1String("versions"))
            break;
        relative = dir.dirName() + QLatin1Char('/') + relative;
        dir = parent;
    }

    QDir rootDir = dir;
    rootDir.cdUp();
    rootDir.cdUp();
    InstallLayout layout { rootDir.absolutePath(), dir.dirName(), relative };
    if (!isValidBuildName(layout.build))
        return notUpdatable(whyNot, QStringLiteral("the build folder name is not a plain name"));

    const QFileInfo current(layout.currentLink());
    if (!current.isSymLink())
        return notUpdatable(whyNot, QStringLiteral("<install>/current is not a symbolic link"));
    // Both sides are canonical, so a relative link compares equal. A dangling link gives an empty
    // path and is refused too, as is an old build still running after `current` was switched.
    if (layout.currentTarget() != dir.canonicalPath())
        return notUpdatable(whyNot, QStringLiteral("<install>/current does not point at the running build"));

    for (const QString &path : { layout.root, layout.versionsPath() }) {
        const QFileInfo folder(path);
        if (!folder.isWritable() || !ownedByUs(folder))
            return notUpdatable(whyNot, QStringLiteral("the install folder is not the user's own writable folder"));
    }
    return layout;
}

bool InstallLayout::isValidBuildName(const QString &name)
{
    // The first character rules out "." and "..", and the missing slash keeps the name to one
    // folder. The ".partial" ending belongs to a build still being unpacked, which must not become
    // current.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return plain.match(name).hasMatch() && !name.endsWith(QLatin1String(".partial"));
}

QString InstallLayout::versionsPath() const
{
    return root + QStringLiteral("/versions");
}

QString InstallLayout::versionPath(const QString &buildName) const
{
    return versionsPath() + QLatin1Char('/') + buildName;
}

QString InstallLayout::currentLink() const
{
    return root + QStringLiteral("/current");
}

QString InstallLayout::currentExecutable() const
{
    return currentLink() + QLatin1Char('/') + executable;
}

QString InstallLayout::currentTarget() const
{
    return QFileInfo(currentLink()).canonicalFilePath();
}

// Only the name is checked, not that the folder exists, so the build must be in place before this
// call or `current` is left dangling.
bool InstallLayout::switchCurrentTo(const QString &buildName, QString *error) const
{
    const auto fail = [error](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    if (!isValidBuildName(buildName)) {
        if (error)
            *error = QStringLiteral("not a plain build name");
        return false;
    }
    // Relative, so the install folder can be moved as a whole.
    const QByteArray target = QStringLiteral("versions/%1").arg(buildName).toLocal8Bit();
    // The 64 random bits become 16 hex digits, so 255 gives 00000000000000ff. If the name is
    // already taken, symlink() fails and nothing is overwritten.
    const QByteArray fresh = QStringLiteral("%1/.current-%2")
                                 .arg(root)
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                                 .toLocal8Bit();
    if (::symlink(target.constData(), fresh.constData()) != 0)
        return fail(QStringLiteral("cannot create the new link"));
    if (std::rename(fresh.constData(), currentLink().toLocal8Bit().constData()) != 0) {
        // The message is built before unlink(), which could change errno.
        const bool failed = fail(QStringLiteral("cannot replace current"));
        ::unlink(fresh.constData());
        return failed;
    }
    return true;
}
