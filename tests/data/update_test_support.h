/*
 * Small helpers write a file with an exact mode, read a link's own text and list a folder, and a
 * fixture class uses them to lay out a fake install. The layout is made once, in the constructor.
 * The listing methods then read the disk again at each call, so a test sees what the code it
 * exercises has left there.
 */
#pragma once

// A faked per-user install folder for the self-update tests:
//     <tmp>/install/versions/<build>/bin/quorvelin
//     <tmp>/install/current -> versions/<build>
// with a private temporary folder beside it, and a place for published files.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace update_test {

inline bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    // Closing flushes what QFile still buffers. The mode is then set by name, so the process umask
    // does not trim it as it would at creation.
    file.close();
    return file.setPermissions(permissions);
}

inline QString linkText(const QString &path)
{
    char buffer[4096];
    // readlink adds no terminating zero, so the text is cut by the returned length. A missing path
    // or a plain file gives -1 and so a null string.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer));
    return n < 0 ? QString() : QString::fromLocal8Bit(buffer, n);
}

inline QStringList entriesOf(const QString &folder)
{
    // System is needed for links whose target is gone: without it a dangling "current" would be
    // missing from the list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

class FakeInstall
{
public:
    explicit FakeInstall(const QString &build = QStringLiteral("57"))
    {
        EXPECT_TRUE(_dir.isValid());
        EXPECT_TRUE(writeFile(root() + QStringLiteral("/versions/") + build + QStringLiteral("/bin/quorvelin"),
            "#!/bin/sh\necho old\n", kExecutable));
        // The target is relative and resolves against the link's own folder, so current() returns
        // "versions/57" for the default build, not a full path.
        EXPECT_EQ(::symlink(QFile::encodeName(QStringLiteral("versions/") + build).constData(),
                      QFile::encodeName(root() + QStringLiteral("/current")).constData()),
            0);
        QDir().mkpath(temporaryFolder());
        QDir().mkpath(publishedFolder());
    }

    QString base() const { return _dir.path(); }
    QString root() const { return _dir.path() + QStringLiteral("/install"); }
    QString executable() const { return root() + QStringLiteral("/current/bin/quorvelin"); }
    QString currentLink() const { return root() + QStringLiteral("/current"); }
    QString temporaryFolder() const { return _dir.path() + QStringLiteral("/tmp"); }
    QString publishedFolder() const { return _dir.path() + QStringLiteral("/published"); }

    QStringList versions() const { return entriesOf(root() + QStringLiteral("/versions")); }
    QString current() const { return linkText(currentLink()); }
    QStringList rootEntries() const { return entriesOf(root()); }
    QStringList temporaryEntries() const { return entriesOf(temporaryFolder()); }

private:
    QTemporaryDir _dir;
};

} // namespace update_test
