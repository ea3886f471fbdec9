/*
 * Checks how an installation is recognised from the path of its program and how its "current" link
 * is moved to another build. Each test builds a FakeInstall on disk, passes a program path to
 * InstallLayout::detect, and then reads either the layout or the reason for refusal. Switching
 * starts from a detected layout, so detection has to succeed first.
 */
#include "data/update/install_layout.h"

#include "qstring_printer.h"
#include "update_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace update_test;

TEST(InstallLayoutTest, FoundThroughCurrentOrTheBuildFolder)
{
    FakeInstall install;
    // The first path goes through the "current" link and the second names the build folder
    // directly. Both must lead to the same root and build number.
    for (const QString &program :
        { install.executable(), install.root() + QStringLiteral("/versions/57/bin/quorvelin") }) {
        SCOPED_TRACE(program.toStdString());
        QString whyNot;
        const auto layout = InstallLayout::detect(program, &whyNot);
        ASSERT_TRUE(layout) << whyNot.toStdString();
        // The root is compared in canonical form because the folder holding the test install may
        // itself be reached through a symbolic link.
        EXPECT_EQ(layout->root, QFileInfo(install.root()).canonicalFilePath());
        EXPECT_EQ(layout->build, QStringLiteral("57"));
        EXPECT_EQ(layout->executable, QStringLiteral("bin/quorvelin"));
        // This path goes through "current" and not through versions/57, so it still leads to the
        // right program after the link has moved.
        EXPECT_EQ(layout->currentExecutable(), layout->root + QStringLiteral("/current/bin/quorvelin"));
    }
}

TEST(InstallLayoutTest, AnythingElseIsNotUpdatable)
{
    struct Case
    {
        const char *name;
        // Spoils one thing in a fresh install, so the reason reported can be traced to that
        // change.
        std::function<QString(FakeInstall &)> arrange; // returns the program path
        QString whyNot;
    };
    const std::vector<Case> cases {
        { "program outside versions",
            [](FakeInstall &install) {
                const QString program = install.base() + QStringLiteral("/loose/quorvelin");
                writeFile(program, "x", kExecutable);
                return program;
            },
            "the program does not run from <install>/versions/<build>" },
        { "current missing",
            [](FakeInstall &install) {
                // Removing a symbolic link removes the link itself; the build folder it points at
                // stays.
                QFile::remove(install.currentLink());
                return install.root() + QStringLiteral("/versions/57/bin/quorvelin");
            },
            "<install>/current is not a symbolic link" },
        { "current a real folder",
            [](FakeInstall &install) {
                QFile::remove(install.currentLink());
                QDir().mkpath(install.currentLink());
                return install.root() + QStringLiteral("/versions/57/bin/quorvelin");
            },
            "<install>/current is not a symbolic link" },
        { "current at another build",
            [](FakeInstall &install) {
                // Build 56 is really created, so the link below has a valid target and the
                // mismatch with the running build 57 is what gets reported.
                writeFile(install.root() + QStringLiteral("/versions/56/bin/quorvelin"), "x", kExecutable);
                QFile::remove(install.currentLink());
                QFile::link(QStringLiteral("versions/56"), install.currentLink());
                return install.root() + QStringLiteral("/versions/57/bin/quorvelin");
            },
            "<install>/current does not point at the running build" },
        { "build folder with an odd name",
            [](FakeInstall &install) {
                // "current" does not point at this folder either, yet the expected reason is the
                // name, so the name has to be checked before the link's target.
                const QString program = install.root() + QStringLiteral("/versions/57 old/bin/quorvelin");
                writeFile(program, "x", kExecutable);
                return program;
            },
            "the build folder name is not a plain name" },
        { "install folder not the user's",
            [](FakeInstall &install) {
                // Root may write anywhere, so for root the folder changes hands instead.
                const QString versions = install.root() + QStringLiteral("/versions");
                if (::geteuid() == 0) {
                    EXPECT_EQ(::chown(QFile::encodeName(versions).constData(), 65534, 65534), 0);
                } else {
                    // Read and enter without write: the program can still be found, but no new
                    // build could be put beside it.
                    QFile(versions).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
                }
                return install.executable();
            },
            "the install folder is not the user's own writable folder" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new install for each row keeps one row's damage from reaching the next.
        FakeInstall install;
        const QString program = c.arrange(install);
        QString whyNot;
        EXPECT_FALSE(InstallLayout::detect(program, &whyNot));
        EXPECT_EQ(whyNot, c.whyNot);
        const QString versions = install.root() + QStringLiteral("/versions");
        // Gives back write permission, and below the ownership, before the install goes out of
        // scope, so that its folders can be changed again.
        QFile(versions).setPermissions(kExecutable | QFile::WriteOwner);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(versions).constData(), 0, 0), 0);
        }
    }
}

TEST(InstallLayoutTest, SwitchingReplacesTheLinkInOneStepAndLeavesNothingBeside)
{
    FakeInstall install;
    // The target build is put in place before the switch, as a link to it would otherwise lead
    // nowhere.
    writeFile(install.root() + QStringLiteral("/versions/58/bin/quorvelin"), "new", kExecutable);
    const auto layout = InstallLayout::detect(install.executable());
    ASSERT_TRUE(layout);

    QString error;
    ASSERT_TRUE(layout->switchCurrentTo(QStringLiteral("58"), &error)) << error.toStdString();
    EXPECT_EQ(install.current(), QStringLiteral("versions/58"));
    // The full listing shows that no helper link or file remains next to "current" after the
    // switch.
    EXPECT_EQ(install.rootEntries(), (QStringList { "current", "versions" }));

    // Refused names are those that climb out ("../58"), contain a separator, start with a dot,
    // carry the ".partial" ending or are empty. After each refusal the link must still be at 58.
    for (const char *bad : { "../58", "58.partial", "", ".hidden", "a/b" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(layout->switchCurrentTo(QString::fromLatin1(bad), &error));
        EXPECT_EQ(install.current(), QStringLiteral("versions/58"));
    }
}

} // namespace
