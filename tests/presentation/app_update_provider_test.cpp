/*
 * Drives the update provider through checking, downloading, restarting, dismissing and disposal,
 * with a fake service behind it and a virtual clock, so no test waits in real time. A test sets
 * what the fake will return, runs or starts a provider task, then compares status, error and
 * progress. Notifications arrive when the clock settles, so they are counted through
 * settledChanges() and not right after a call.
 */
#include "presentation/providers/app_update_provider.h"

#include "domain/use_cases/updates/check_update_use_case.h"
#include "fake_app_update_service.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

AppUpdateInfo offered(bool mandatory = false)
{
    AppUpdateInfo info;
    info.version = QStringLiteral("1.1.0");
    info.buildNumber = QStringLiteral("58");
    info.mandatory = mandatory;
    return info;
}

class AppUpdateProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&provider, &AppUpdateProvider::changed, [this] { ++changes; });
    }

    // Lets the holder announce what changed in this turn.
    int settledChanges()
    {
        time.clock.settle();
        // The counter is reset on reading, so each call reports only what happened since the one
        // before.
        return std::exchange(changes, 0);
    }

    // Leaves the provider with an offer and the counter at zero, so a test counts only its own
    // notifications. A failed ASSERT in here returns from this helper, not from the test that
    // called it.
    void offerUpdate(bool mandatory = false)
    {
        service->checkResult = offered(mandatory);
        runNow(provider.checkForUpdates());
        ASSERT_EQ(provider.status(), AppUpdateStatus::available);
        settledChanges();
    }

    // The order of these members matters: the provider's initializer uses the clock and the
    // service, so both must be declared above it, and they are destroyed after it.
    ScopedVirtualClock time;
    std::shared_ptr<FakeAppUpdateService> service = std::make_shared<FakeAppUpdateService>();
    AppUpdateProvider provider { time.clock, std::make_shared<CheckUpdateUseCase>(service), service };
    int changes = 0;
};

TEST_F(AppUpdateProviderTest, FirstCheckFiveSecondsAfterStartAndPeriodicOnlyWithAutoCheck)
{
    for (const bool autoCheck : { true, false }) {
        SCOPED_TRACE(autoCheck ? "automatic checks" : "no automatic checks");
        // Each pass needs its own fake and holder so that call counts start at zero. The fixture's
        // provider is never initialized here and adds no checks.
        auto fake = std::make_shared<FakeAppUpdateService>();
        fake->autoCheckOn = autoCheck;
        AppUpdateProvider holder(time.clock, std::make_shared<CheckUpdateUseCase>(fake), fake);
        runNow(holder.initialize());
        EXPECT_EQ(fake->initializeCalls, 1);
        EXPECT_EQ(fake->periodicRunning, autoCheck);
        // Tests the exact edge: nothing one millisecond before the delay is up, the check on the
        // next. With automatic checks off, not even this first one runs.
        time.clock.advance(AppUpdateProvider::kFirstCheckDelayMs - 1);
        EXPECT_EQ(fake->checkCalls, 0);
        time.clock.advance(1);
        EXPECT_EQ(fake->checkCalls, autoCheck ? 1 : 0);
        // Another 60'000 ms adds no call, so the first-check timer fires only once.
        time.clock.advance(60'000);
        EXPECT_EQ(fake->checkCalls, autoCheck ? 1 : 0);
    }
}

TEST_F(AppUpdateProviderTest, CheckOutcomesNotifyOncePerCheck)
{
    struct Case
    {
        const char *name;
        std::optional<AppUpdateInfo> found;
        bool throws;
        AppUpdateStatus status;
        std::optional<QString> error;
    };
    const std::vector<Case> cases {
        { "newer build", offered(), false, AppUpdateStatus::available, std::nullopt },
        { "nothing newer", std::nullopt, false, AppUpdateStatus::none, std::nullopt },
        { "check threw", std::nullopt, true, AppUpdateStatus::error,
            QStringLiteral("Ошибка проверки обновлений: manifest gone") },
    };
    // The rows share one provider, so "nothing newer" also proves that the offer found in the row
    // before is cleared.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->checkResult = c.found;
        service->checkThrows = c.throws ? std::make_exception_ptr(std::runtime_error("manifest gone")) : nullptr;
        runNow(provider.checkForUpdates());
        EXPECT_EQ(provider.status(), c.status);
        EXPECT_EQ(provider.errorMessage(), c.error);
        EXPECT_EQ(provider.updateInfo().has_value(), c.found.has_value());
        EXPECT_EQ(settledChanges(), 1);
    }
}

TEST_F(AppUpdateProviderTest, DownloadCopiesTheServiceEvery200MsOnlyWhenSomethingChanged)
{
    offerUpdate();
    // Started without waiting for its end, since the task stays open until the fake's
    // finishDownload() is called.
    auto download = startTask(provider.downloadUpdate());
    EXPECT_EQ(provider.status(), AppUpdateStatus::downloading);
    EXPECT_EQ(provider.progress(), 0);
    EXPECT_EQ(settledChanges(), 1);

    service->progressValue = 42.4;
    // The service's 42.4 is not seen until a poll is due: still 0 one millisecond early, copied on
    // the next. Five further polls find the same value and stay silent.
    time.clock.advance(AppUpdateProvider::kPollIntervalMs - 1);
    EXPECT_EQ(provider.progress(), 0);
    time.clock.advance(1);
    EXPECT_EQ(provider.progress(), 42.4);
    EXPECT_EQ(settledChanges(), 1);
    time.clock.advance(5 * AppUpdateProvider::kPollIntervalMs);
    EXPECT_EQ(settledChanges(), 0);

    service->finishDownload(AppUpdateStatus::readyToRestart);
    ASSERT_TRUE(download.done());
    EXPECT_EQ(provider.status(), AppUpdateStatus::readyToRestart);
    EXPECT_EQ(provider.progress(), 100);
    EXPECT_EQ(settledChanges(), 1);
    time.clock.advance(5 * AppUpdateProvider::kPollIntervalMs);
    EXPECT_EQ(settledChanges(), 0);

    // A check now would offer the installed build again.
    runNow(provider.checkForUpdates());
    // The one call comes from offerUpdate(); the check just above never reached the service.
    EXPECT_EQ(service->checkCalls, 1);
    EXPECT_EQ(provider.status(), AppUpdateStatus::readyToRestart);
    EXPECT_EQ(settledChanges(), 0);

    provider.installAndRestart();
    EXPECT_EQ(service->restartCalls, 1);
}

TEST_F(AppUpdateProviderTest, FailedDownloadShowsTheServiceTextAndCanBeRetried)
{
    offerUpdate();
    auto first = startTask(provider.downloadUpdate());
    service->finishDownload(AppUpdateStatus::error, QStringLiteral("Ошибка загрузки архива"));
    ASSERT_TRUE(first.done());
    EXPECT_EQ(provider.status(), AppUpdateStatus::error);
    // The service's text is shown as it is, whereas a check that threw gets a prefix before the
    // exception's message.
    EXPECT_EQ(provider.errorMessage(), QStringLiteral("Ошибка загрузки архива"));

    // A retry needs no new check, and the old error is gone as soon as it starts.
    auto retry = startTask(provider.downloadUpdate());
    EXPECT_EQ(provider.status(), AppUpdateStatus::downloading);
    EXPECT_FALSE(provider.errorMessage());
    EXPECT_EQ(service->downloadCalls, 2);
    service->finishDownload(AppUpdateStatus::readyToRestart);
    EXPECT_TRUE(retry.done());
}

TEST_F(AppUpdateProviderTest, DismissKeepsTheOfferAndIsRefusedForAMandatoryOne)
{
    for (const bool mandatory : { false, true }) {
        SCOPED_TRACE(mandatory ? "mandatory" : "optional");
        offerUpdate(mandatory);
        provider.dismiss();
        EXPECT_EQ(provider.status(), AppUpdateStatus::available);
        // The status is available either way, so the notification is what tells the two apart: one
        // for an accepted dismissal, none for a refused one.
        EXPECT_EQ(settledChanges(), mandatory ? 0 : 1);
    }
}

TEST_F(AppUpdateProviderTest, DisposeEndsTimersAndListeners)
{
    runNow(provider.initialize());
    ASSERT_TRUE(service->periodicRunning);
    // Disposed while the first check is still pending; the 60'000 ms that follow would trigger it
    // if its timer had survived.
    provider.dispose();
    EXPECT_FALSE(service->periodicRunning);
    time.clock.advance(60'000);
    EXPECT_EQ(service->checkCalls, 0);
    provider.dismiss();
    EXPECT_EQ(settledChanges(), 0);
}

} // namespace
