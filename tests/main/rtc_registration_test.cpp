#include "core_services_fixture.h"

#include "console_capture.h"
#include "domain/events/notification_events.h"
#include "main/registration/calls_registration.h"
#include "presentation/providers/rtc_provider.h"
#include "wait.h"

namespace {

using namespace registry_test;

using RtcRegistrationTest = CoreServicesTest;

// The running application has one call state, and a call push on the
// application bus reaches it; its note names the room and the conversation,
// never the caller.
TEST_F(RtcRegistrationTest, ACallPushReachesTheOneCallStateWhichNotesOnlyItsIds)
{
    registerRtcProvider(locator);
    ASSERT_TRUE(sameOnEveryLookup<RtcProvider>(locator));

    ConsoleCapture console;
    const auto noted = [&console] {
        QStringList lines = console.matching(QStringLiteral("RtcProvider"));
        for (const QString &line : console.quietLines) {
            if (line.contains(QStringLiteral("RtcProvider")))
                lines << line;
        }
        return lines;
    };
    EventBus::instance().publish<IncomingPushCallEvent>(
        QStringLiteral("room-7"), QStringLiteral("Борис Петров"), QStringLiteral("c-north-general"));
    ASSERT_TRUE(waitUntil([&] { return !noted().isEmpty(); }));

    const QStringList lines = noted();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("room-7"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("c-north-general"))) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(QStringLiteral("Борис"))) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(QStringLiteral("Петров"))) << lines.first().toStdString();
}

} // namespace
