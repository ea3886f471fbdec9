#include "core_services_fixture.h"

#include "console_capture.h"
#include "core/platform/method_channel.h"
#include "core/services/call_sound_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "domain/events/notification_events.h"
#include "main/registration/calls_registration.h"
#include "presentation/providers/rtc_provider.h"
#include "private_dbus.h"
#include "signed_out_auth.h"
#include "wait.h"

namespace {

using namespace registry_test;

using RtcRegistrationTest = CoreServicesTest;

// The running application has one call state, and a call push on the
// application bus reaches it: it shows the call as incoming, and its log
// names the room and the conversation, never the caller.
TEST_F(RtcRegistrationTest, ACallPushReachesTheOneCallStateWhoseLogNotesOnlyIds)
{
    PrivateDBus dbus;
    PlatformMessenger messenger;
    SignedOutAuth signedOut;
    locator.registerSingleton<PlatformMessenger>(
        std::shared_ptr<PlatformMessenger>(&messenger, [](PlatformMessenger *) {}));
    locator.registerSingleton<AuthProvider>(std::shared_ptr<AuthProvider>(&signedOut.provider, [](AuthProvider *) {}));
    // Emptied before the messenger and the bus they talk to go, also when an assertion returns early.
    struct ResetFirst
    {
        ServiceLocator &locator;
        ~ResetFirst() { locator.reset(); }
    } resetFirst { locator };
    locator.registerSingleton<CallSoundService>(std::make_shared<CallSoundService>(messenger));
    locator.registerSingleton<WakeLockService>(std::make_shared<WakeLockService>(
        std::make_shared<ScreenSaverInhibitor>(dbus.connect(), QStringLiteral("Quorvelin"), WakeLockService::kReason)));
    registerRtcProvider(locator);
    ASSERT_TRUE(sameOnEveryLookup<RtcProvider>(locator));
    RtcProvider *rtc = locator.get<RtcProvider>();

    ConsoleCapture console;
    EventBus::instance().publish<IncomingPushCallEvent>(
        QStringLiteral("room-7"), QStringLiteral("Борис Петров"), QStringLiteral("c-north-general"));
    ASSERT_TRUE(waitUntil([&] { return rtc->state().status() == RtcCallStatus::incoming; }));
    EXPECT_EQ(rtc->state().roomId(), QStringLiteral("room-7"));
    EXPECT_EQ(rtc->state().conversationId(), QStringLiteral("c-north-general"));

    const QStringList lines = console.lines + console.quietLines;
    EXPECT_FALSE(lines.filter(QStringLiteral("room-7")).filter(QStringLiteral("c-north-general")).isEmpty())
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Борис")).isEmpty()) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Петров")).isEmpty()) << lines.join('\n').toStdString();
}

} // namespace
