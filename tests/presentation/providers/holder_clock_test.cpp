// A holder built on a clock of its own arms its timers there, not on the
// process clock: a window or a test can run one holder's time alone.
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "domain/use_cases/updates/check_update_use_case.h"
#include "fake_app_update_service.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One holder on `own`: `arm` starts one of its timers, `fired` tells whether it ran.
struct ArmedHolder
{
    // Type-erased, so one loop can drive three unrelated providers. The closures hold shared
    // pointers of their own, except the banner's, which refers to the bus by reference and so must
    // not be run after the bus is gone.
    std::shared_ptr<QObject> holder;
    std::function<void()> arm;
    std::function<bool()> fired;
};

struct HolderCase
{
    const char *name;
    // Taken from the provider's own constant, so a changed delay is followed here without an edit.
    qint64 delayMs;
    std::function<ArmedHolder(Clock &own, EventBus &bus)> build;
};

TEST(HolderClockTest, TimersRunOnTheHoldersOwnClock)
{
    const std::vector<HolderCase> cases {
        { "connection banner's wait before amber", ConnectionStatusProvider::reconnectingVisibleDelayMs,
            [](Clock &own, EventBus &bus) {
                auto status = std::make_shared<ConnectionStatusProvider>(own, bus, [] {});
                return ArmedHolder { status, [&bus] { bus.publish<WebSocketReconnectingEvent>(1, 10); },
                    [status] { return status->reconnectingVisible(); } };
            } },
        { "search suggestions' pause", SearchUiProvider::kSuggestionDelayMs,
            [](Clock &own, EventBus &) {
                auto search = std::make_shared<SearchUiProvider>(own);
                return ArmedHolder { search,
                    [search] {
                        search->scheduleSuggestions({}, {}, QStringLiteral("h"), QStringLiteral("s1"));
                    },
                    [search] { return !search->suggestions().isEmpty(); } };
            } },
        { "update check's wait after start", AppUpdateProvider::kFirstCheckDelayMs,
            [](Clock &own, EventBus &) {
                auto service = std::make_shared<FakeAppUpdateService>();
                // The same fake serves the use case and the provider, so its checkCalls counter
                // shows the check whichever way it is made.
                auto updates
                    = std::make_shared<AppUpdateProvider>(own, std::make_shared<CheckUpdateUseCase>(service), service);
                // initialize() has finished when this returns; the check itself is still one delay
                // away.
                return ArmedHolder { updates, [updates] { runNow(updates->initialize()); },
                    [service] { return service->checkCalls > 0; } };
            } },
    };
    for (const HolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clocks and bus are new for every case and declared before the holder, so the holder and
        // its closures are destroyed first.
        ScopedVirtualClock process;
        VirtualClock own;
        EventBus bus;
        const ArmedHolder h = c.build(own, bus);
        h.arm();
        // Settled before either clock moves, so that work left queued by arm() is not mistaken for
        // a late timer.
        own.settle();
        // Ten whole delays pass on the process clock; a timer armed there by mistake would have
        // run by now.
        process.clock.advance(c.delayMs * 10);
        EXPECT_FALSE(h.fired()) << "ran on the process clock";
        // Checks the delay to the millisecond: for 300 ms, nothing at 299 and the timer has run at
        // 300.
        own.advance(c.delayMs - 1);
        EXPECT_FALSE(h.fired()) << "ran early";
        own.advance(1);
        EXPECT_TRUE(h.fired());
    }
}

} // namespace
