/*
 * Checks the rule that decides whether a published build is newer than the installed one, the
 * reading of an update entry from JSON, and the use case that turns a service call into a result.
 * The rule is tested on plain texts and the entry on small JSON literals. The use case runs
 * against a fake service whose answer is changed between calls, so the steps of that test depend
 * on their order.
 */
#include "domain/entities/app_update_info.h"
#include "domain/use_cases/updates/check_update_use_case.h"

#include "core/json/json_read.h"
#include "fake_app_update_service.h"
#include "qstring_printer.h"
#include "task_probe.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// Text that does not parse gives an empty object, not an error. A typo in a literal therefore
// shows up as default values, or as a missing exception in the refusal loop.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(AppUpdateRuleTest, BuildNumbersWinWhenBothAreSetElseVersionsDecide)
{
    struct Case
    {
        const char *publishedVersion;
        const char *publishedBuild;
        const char *installedVersion;
        const char *installedBuild;
        bool newer;
    };
    // With a build number on both sides the versions are ignored: 58 beats 57 even though 1.0.0 is
    // below 2.0.0. If either build is empty or not a number, as with "x", the versions decide. An
    // empty installed version counts as 0.0.0, so 0.0.1 is newer and 0.0.0 is not.
    const std::vector<Case> cases {
        { "1.0.0", "58", "2.0.0", "57", true },
        { "9.9.9", "57", "1.0.0", "57", false },
        { "1.0.0", "56", "1.0.0", "57", false },
        { "1.0.1", "58", "1.0.0", "", true },
        { "1.0.0", "58", "1.0.0", "", false },
        { "0.0.1", "", "", "", true },
        { "0.0.0", "", "", "", false },
        { "1.2", "", "1.2.0", "", false },
        { "1.10.0", "", "1.9.9", "", true },
        { "1.2.3-beta", "", "1.2.0", "", false },
        { "2.0", "x", "1.9", "57", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.publishedVersion) + "+" + c.publishedBuild + " vs " + c.installedVersion + "+"
            + c.installedBuild);
        EXPECT_EQ(isNewerBuild(QString::fromLatin1(c.publishedVersion), QString::fromLatin1(c.publishedBuild),
                      QString::fromLatin1(c.installedVersion), QString::fromLatin1(c.installedBuild)),
            c.newer);
    }
    EXPECT_GT(compareSemVer(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    // A part that is not purely digits counts as 0: "3-beta" gives 0, not 3, so 1.2.3-beta equals
    // 1.2.0.
    EXPECT_EQ(compareSemVer(QStringLiteral("1.2.3-beta"), QStringLiteral("1.2.0")), 0);
    // Missing parts count as 0, so "1" is compared as 1.0.0 and comes before 1.0.1.
    EXPECT_LT(compareSemVer(QStringLiteral("1"), QStringLiteral("1.0.1")), 0);
}

TEST(AppUpdateInfoTest, ReadsTheEntryAndRefusesWronglyTypedValues)
{
    const AppUpdateInfo info = AppUpdateInfo::fromJson(parse(R"({"version":"1.1.0","build_number":"58",
        "download_url":"https://cdn.example/q.tar.gz","file_size":1234,"sha256":"ABCDEF",
        "release_notes":"Быстрее","mandatory":true})"));
    EXPECT_EQ(info.version, QStringLiteral("1.1.0"));
    EXPECT_EQ(info.buildNumber, QStringLiteral("58"));
    EXPECT_EQ(info.downloadUrl, QStringLiteral("https://cdn.example/q.tar.gz"));
    EXPECT_EQ(info.fileSize, 1234);
    // The digest is lowered on reading, so later comparisons can rely on lower-case hex.
    EXPECT_EQ(info.sha256, QStringLiteral("abcdef"));
    EXPECT_EQ(info.releaseNotes, QStringLiteral("Быстрее"));
    EXPECT_TRUE(info.mandatory);

    const AppUpdateInfo bare = AppUpdateInfo::fromJson(QJsonObject());
    EXPECT_EQ(bare, AppUpdateInfo());

    // Each literal has a single wrong value, so the exception can have no other cause. Absent keys
    // are fine, as the empty object above shows, but a present one must have the right type:
    // build_number has to be text, and file_size a whole number that is not negative.
    for (const char *bad : { R"({"build_number":58})", R"({"version":1})", R"({"download_url":[]})",
             R"({"file_size":"12"})", R"({"file_size":12.5})", R"({"file_size":-1})", R"({"mandatory":"yes"})",
             R"({"sha256":1})", R"({"release_notes":{}})" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(AppUpdateInfo::fromJson(parse(bad)), json::TypeError);
    }
}

TEST(CheckUpdateUseCaseTest, WrapsTheCheckInAResult)
{
    auto service = std::make_shared<FakeAppUpdateService>();
    CheckUpdateUseCase useCase(service);

    const auto none = runNow(useCase.execute());
    ASSERT_TRUE(none.isSuccess());
    // Success has two layers: the result holds an optional, and an empty optional means the check
    // worked and found no update. This is why the offer below needs two dereferences.
    EXPECT_FALSE(none.data()->has_value());

    AppUpdateInfo offered;
    offered.version = QStringLiteral("1.1.0");
    service->checkResult = offered;
    const auto found = runNow(useCase.execute());
    ASSERT_TRUE(found.isSuccess());
    EXPECT_EQ(**found.data(), offered);

    // checkResult is still set from the step before, so this also relies on the fake letting the
    // exception win over the stored answer.
    service->checkThrows = std::make_exception_ptr(std::runtime_error("boom"));
    const auto failed = runNow(useCase.execute());
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.error().className(), QStringLiteral("UnknownApiException"));
    EXPECT_EQ(failed.error().message(), QStringLiteral("Ошибка проверки обновлений: boom"));
}

} // namespace
