// The camera effects sheet over the real effect state and a scripted host:
// the unsupported row of this system with the help link only when its
// address is set, the steps and settings button of a supported effect, the
// switch to "on" while the sheet is open, no loading on a second opening,
// observation stopped on close, and screenshots.
#include "core/platform/channel_names.h"
#include "core/services/video_effects_service.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/video_effects_sheet.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "theme/theme_controller.h"

#include "qstring_printer.h"
#include "screenshot.h"
#include "wait.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Runs the real service and state holder over a platform messenger whose host side is a handler in
// this fixture. A request goes from sheet to provider to service to handler, and the reply comes
// back later, so tests wait for a section instead of reading it at once.
class VideoEffectsSheetTest : public ::testing::Test
{
protected:
    VideoEffectsSheetTest()
    {
        window.resize(700, 600);
        window.show();
    }
    ~VideoEffectsSheetTest() override
    {
        // Open sheets go first, while the provider their content was opened with still exists. A
        // test that stops on a failed assertion can leave one open.
        for (ModalPopup *p : ModalHost::openModals(&window))
            delete p;
        // The help address is set by a free function and lives outside the fixture, so it would
        // otherwise carry over to the next test.
        setVideoEffectsHelpAddress(QUrl());
        settle();
    }
    // Lets the host answer every call still on its way, so no read outlives the test.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return !provider->isLoading(); }));
        QCoreApplication::processEvents();
    }
    // Sets the two answers the host gives. Any other method, such as openHelp or stopObserving, is
    // answered with plain success, and every method name is kept in calls. Calling it again
    // installs new answers, which the screenshot test does for each look.
    void host(bool supported, bool active)
    {
        messenger.setMethodHandler(channel_names::videoEffects, &hostObject,
            [this, supported, active](const QString &method, const QVariant &, MethodReply reply) {
                calls << method;
                if (method == "isSupported")
                    reply.send(MethodResponse::success(supported));
                else if (method == "isActive")
                    reply.send(MethodResponse::success(active));
                else
                    reply.send(MethodResponse::success(true));
            });
    }
    // Returns null when no sheet came up, which is why tests assert on the result before using it.
    VideoEffectsContent *open()
    {
        showVideoEffectsSheet(&window, provider.get());
        ModalPopup *sheet = ModalHost::topModal(&window);
        return sheet ? sheet->findChild<VideoEffectsContent *>() : nullptr;
    }
    void close()
    {
        // Waits for loading to end first, so the sheet is not dismissed with a read still on its
        // way. The events processed after the dismissal let the sheet finish closing.
        settle();
        ModalHost::topModal(&window)->dismiss();
        QApplication::processEvents();
    }

    PlatformMessenger messenger;
    QObject hostObject;
    QStringList calls;
    EventBus bus;
    // The service uses the messenger and the provider uses the bus and the service, so this order
    // of members is needed both for building and for tearing down.
    std::shared_ptr<VideoEffectsService> service = createVideoEffectsService(messenger);
    std::unique_ptr<VideoEffectsProvider> provider = std::make_unique<VideoEffectsProvider>(bus, service);
    QWidget window;
};

TEST_F(VideoEffectsSheetTest, WithoutTheEffectTheSheetSaysSoAndLinksOnlyWithAnAddress)
{
    host(false, false);
    VideoEffectsContent *content = open();
    ASSERT_TRUE(content);
    ASSERT_TRUE(waitUntil([&] { return content->section() == VideoEffectsContent::Section::unsupported; }));
    EXPECT_EQ(content->statusTitle(), "Размытие фона недоступно");
    EXPECT_FALSE(content->settingsButton());
    EXPECT_FALSE(content->helpButton()) << "no address, no link";
    EXPECT_EQ(ModalHost::topModal(&window)->width(), 420);
    close();

    // Set while no sheet is open. The second sheet must show the button although the state of the
    // effect is the same as before.
    setVideoEffectsHelpAddress(QUrl("https://help.example.com/camera"));
    content = open();
    ASSERT_TRUE(waitUntil([&] { return content->section() == VideoEffectsContent::Section::unsupported; }));
    ASSERT_TRUE(content->helpButton());
    EXPECT_EQ(content->helpButton()->text(), "Подробнее о поддержке");
}

TEST_F(VideoEffectsSheetTest, ASupportedEffectShowsTheStepsAndFollowsTheHost)
{
    host(true, false);
    VideoEffectsContent *content = open();
    ASSERT_TRUE(content);
    // Read directly after opening: the first sheet has no answer from the host yet and has to show
    // that it is loading.
    EXPECT_EQ(content->section(), VideoEffectsContent::Section::loading);
    ASSERT_TRUE(waitUntil([&] { return content->section() == VideoEffectsContent::Section::howTo; }));
    EXPECT_EQ(content->statusTitle(), "Как включить размытие");
    ASSERT_TRUE(content->settingsButton());
    content->settingsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return calls.contains("openHelp"); }));

    // Emitted on the service itself, as if the system had switched the effect. The open sheet must
    // follow through the provider without asking the host again.
    emit service->portraitEffectActiveChanged(true);
    ASSERT_TRUE(waitUntil([&] { return content->section() == VideoEffectsContent::Section::active; }));
    EXPECT_EQ(content->statusTitle(), "Размытие включено системой");
    EXPECT_TRUE(ModalHost::topModal(&window)) << "the sheet stays open";
    close();
    // The state holder outlives the sheet, so closing has to stop the observation explicitly.
    ASSERT_TRUE(waitUntil([&] { return calls.contains("stopObserving"); }));

    content = open();
    // There is no wait before this check. The provider kept the earlier answer, so a second sheet
    // must start with a real section.
    EXPECT_NE(content->section(), VideoEffectsContent::Section::loading) << "known to be supported: no spinner";
}

TEST_F(VideoEffectsSheetTest, Screenshots)
{
    const struct
    {
        bool supported, active;
        const char *name;
        // The section follows from the two answers: no support gives unsupported whatever else is
        // said, support alone gives howTo, and support with an active effect gives active.
        VideoEffectsContent::Section section;
    } looks[] = {
        { false, false, "effects_sheet_unsupported", VideoEffectsContent::Section::unsupported },
        { true, false, "effects_sheet_howto", VideoEffectsContent::Section::howTo },
        { true, true, "effects_sheet_active", VideoEffectsContent::Section::active },
    };
    for (const auto &l : looks) {
        host(l.supported, l.active);
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            VideoEffectsContent *content = open();
            // The provider is shared by all looks and may still hold the previous one when the
            // sheet opens. Without the wait the picture could show howTo under the name of the
            // active look.
            ASSERT_TRUE(waitUntil([&] { return content->section() == l.section; }));
            saveScreenshot(&window, QString(l.name) + (brightness == Brightness::dark ? "_dark" : "_light"));
            close();
        }
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
