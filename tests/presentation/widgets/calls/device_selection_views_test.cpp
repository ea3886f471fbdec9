// The device lists over a real call state hub with the fake media client on
// virtual time: what the closed controls read and what their menus hold
// (empty labels, a selection that is gone, no devices at all), that a camera
// choice moves the camera, and that the level polling runs exactly while a
// panel or dialog is open. Screenshots of the popover, the dialog and an
// empty menu.
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/device_selection_views.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "theme/theme_controller.h"

#include "qstring_printer.h"
#include "screenshot.h"
#include "voice_hub_fixture.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

using namespace voice_test;

namespace {

// Lets the device lists below be written in the order id, kind, label.
MediaDeviceInfo device(const QString &id, const QString &kind, const QString &label)
{
    return MediaDeviceInfo { id, kind, label };
}

// Gives every test a shown window to open panels on and a fake set of devices: two microphones,
// one of them without a label, one speaker and two cameras.
class DeviceSelectionViewsTest : public ::testing::Test, public VoiceHubFixture
{
protected:
    // Only fills the fake client. The hub's lists follow when a test calls `loadDevices` or opens
    // a panel that updates them.
    DeviceSelectionViewsTest()
    {
        window.resize(800, 600);
        window.show();
        media.audioInputs = { device("mic-1", "audioinput", "Встроенный микрофон"), device("mic-2", "audioinput", "") };
        media.audioOutputs = { device("out-1", "audiooutput", "Наушники") };
        media.videoInputs
            = { device("cam-1", "videoinput", "Веб-камера"), device("cam-2", "videoinput", "Камера документов") };
    }
    // A test that stops at a failed assertion leaves its panels open. They were opened on the hub
    // and the window, so they are deleted here, before the window member and the fixture base are
    // destroyed.
    ~DeviceSelectionViewsTest() override
    {
        for (DeviceSelectionPopover *p : DeviceSelectionPopover::openPopovers())
            delete p;
        for (ModalPopup *p : ModalHost::openModals(&window))
            delete p;
    }
    // Runs the hub's update to its end. To be called again after the fake's lists change, as the
    // test of the unplugged microphone does.
    void loadDevices()
    {
        auto update = startTask(hub->updateAllDevices());
        time.clock.settle();
    }
    // Writes a menu as text, one string for each entry: " *" stands for bold, which marks the
    // chosen device, and " (disabled)" for an entry that cannot be picked.
    static QStringList entries(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << a->text() + (a->isEnabled() ? "" : " (disabled)") + (a->font().bold() ? " *" : "");
        return out;
    }

    QWidget window;
};

TEST_F(DeviceSelectionViewsTest, ClosedControlsAndMenusFollowTheLists)
{
    // Nothing has been picked yet, so the texts checked first show the choice made by the update
    // itself.
    loadDevices();
    DeviceSelectionBody body(*hub);
    EXPECT_EQ(body.microphones()->shownText(), "Встроенный микрофон") << "the first microphone is chosen";
    EXPECT_EQ(body.speakers()->shownText(), "Наушники");

    QMenu *mics = body.microphones()->openMenu();
    EXPECT_EQ(entries(mics), (QStringList { "Встроенный микрофон *", "Микрофон" }))
        << "the chosen device is marked, an empty label reads the placeholder";
    mics->close();

    // The microphone with the empty label is chosen: the control shows the placeholder.
    body.microphones()->openMenu()->actions().at(1)->trigger();
    // Choosing is a task on virtual time; the hub's state and the control's text are read after it
    // has finished.
    time.clock.settle();
    EXPECT_EQ(hub->state().selectedAudioInputId(), "mic-2");
    EXPECT_EQ(body.microphones()->shownText(), "Микрофон");

    // Unplugged: no microphone left at all.
    media.audioInputs.clear();
    // Clearing the fake's list is like pulling the plug; the hub learns of it through this update.
    // The menu then holds one disabled line instead of being empty, so it still opens and explains
    // itself.
    loadDevices();
    EXPECT_EQ(body.microphones()->shownText(), "Микрофон");
    EXPECT_EQ(entries(body.microphones()->openMenu()), QStringList { "Устройства не найдены (disabled)" });

    // A selection that is not among the devices: placeholder, nothing marked.
    DeviceDropdown cameras(QStringLiteral("Камера"));
    cameras.setDevices(media.videoInputs, QString("cam-9"));
    EXPECT_EQ(cameras.shownText(), "Камера");
    EXPECT_EQ(entries(cameras.openMenu()), (QStringList { "Веб-камера", "Камера документов" }));
    EXPECT_GE(cameras.menu()->minimumWidth(), DeviceDropdown::kMenuMinWidth);
}

// Follows one choice through the whole chain: the menu entry, the media client, the hub's state,
// the control's text and the event on the bus.
TEST_F(DeviceSelectionViewsTest, ChoosingACameraMovesTheRunningCamera)
{
    loadDevices();
    // Stays empty if no event comes, while an event without a device id would read "none", so the
    // two cases can be told apart.
    std::optional<QString> announced;
    // The returned subscription is held in a variable for the length of the test.
    auto listening = bus.on<VideoInputDeviceChangedEvent>(
        [&](const VideoInputDeviceChangedEvent &e) { announced = e.deviceId.value_or("none"); });
    DeviceSelectionBody body(*hub);
    body.cameras()->openMenu()->actions().at(1)->trigger();
    time.clock.settle();
    EXPECT_TRUE(media.calls.contains("setVideoInputDevice cam-2"));
    EXPECT_EQ(media.videoInput, "cam-2");
    EXPECT_EQ(hub->state().selectedVideoInputId(), "cam-2");
    EXPECT_EQ(body.cameras()->shownText(), "Камера документов");
    EXPECT_EQ(announced, "cam-2") << "the camera effect state hears of the new camera";
}

// The count of monitors is checked after each opening and each closing. It must go back to 0 in
// between, or a leftover from the popover would make the dialog's count look right.
TEST_F(DeviceSelectionViewsTest, LevelPollingRunsWhileAPanelOrDialogIsOpen)
{
    showDeviceSelectionPopover(&window, *hub);
    // Opening starts the update of the lists and the polling, which go on in virtual time. The
    // device text and the monitor count are checked after that.
    time.clock.settle();
    ASSERT_EQ(DeviceSelectionPopover::openPopovers().size(), 1);
    DeviceSelectionPopover *popover = DeviceSelectionPopover::openPopovers().first();
    EXPECT_EQ(popover->width(), DeviceSelectionPopover::kWidth);
    EXPECT_EQ(media.audioLevelMonitors, 1);
    EXPECT_EQ(popover->body()->microphones()->shownText(), "Встроенный микрофон") << "the lists filled in";
    // The fake reports a level as the microphone would. The target changes at once, while the
    // displayed value approaches it frame by frame, which is why the clock moves on before it is
    // compared.
    emit media.audioLevel(0.5);
    AudioLevelBar *bar = popover->body()->levelBar();
    EXPECT_DOUBLE_EQ(bar->target(), 0.5);
    time.clock.advance(AudioLevelBar::kFrameMs * 40);
    EXPECT_NEAR(bar->displayed(), 0.5, 0.01) << "the bar eases up to the microphone's level";
    popover->close();
    // The popover leaves the list of open ones, and the polling ends, once the pending events have
    // run.
    QApplication::processEvents();
    EXPECT_TRUE(DeviceSelectionPopover::openPopovers().isEmpty());
    EXPECT_EQ(media.audioLevelMonitors, 0);

    // This task ends only when the dialog is dismissed, so it is unfinished while the dialog
    // stands and done afterwards.
    auto sheet = startTask(showDeviceSelectionSheet(&window, *hub));
    time.clock.settle();
    ModalPopup *dialog = ModalHost::topModal(&window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->objectName(), "deviceSelectionSheet");
    EXPECT_EQ(media.audioLevelMonitors, 1);
    EXPECT_FALSE(sheet.done());
    dialog->dismiss();
    time.clock.settle();
    EXPECT_TRUE(sheet.done());
    EXPECT_EQ(media.audioLevelMonitors, 0);
}

// Makes the query for microphones fail. The error must not end the task before the dialog is
// shown, so the user still gets the dialog, with the placeholder where the device name would be.
TEST_F(DeviceSelectionViewsTest, AFailedDeviceUpdateStillOpensTheDialog)
{
    media.failures.insert("getAudioInputDevices", "no pulse");
    auto sheet = startTask(showDeviceSelectionSheet(&window, *hub));
    time.clock.settle();
    ModalPopup *dialog = ModalHost::topModal(&window);
    ASSERT_TRUE(dialog);
    auto *body = dialog->findChild<DeviceSelectionBody *>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->microphones()->shownText(), "Микрофон");
    dialog->dismiss();
    time.clock.settle();
    EXPECT_TRUE(sheet.done());
}

// Takes pictures for people to look at; the assertions only make sure that there is something to
// take.
TEST_F(DeviceSelectionViewsTest, Screenshots)
{
    loadDevices();
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        showDeviceSelectionPopover(&window, *hub);
        time.clock.settle();
        ASSERT_EQ(DeviceSelectionPopover::openPopovers().size(), 1);
        DeviceSelectionPopover *popover = DeviceSelectionPopover::openPopovers().first();
        emit media.audioLevel(0.4);
        // Gives the bar forty frames to come close to 0.4, so that the picture shows it filled and
        // not still at the start of its rise.
        time.clock.advance(AudioLevelBar::kFrameMs * 40);
        saveScreenshot(popover, "device_popover" + suffix);
        popover->close();
        QApplication::processEvents();

        auto sheet = startTask(showDeviceSelectionSheet(&window, *hub));
        time.clock.settle();
        ASSERT_TRUE(ModalHost::topModal(&window));
        saveScreenshot(&window, "device_sheet" + suffix);
        ModalHost::topModal(&window)->dismiss();
        time.clock.settle();
        // `processEvents` can leave objects marked with `deleteLater` alive, so their deletion is
        // forced here. The dismissed dialog is then gone before the next theme's round opens its
        // own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The menu of a list without devices.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        // Gets no devices at all and is made after the theme was set.
        DeviceDropdown empty(QStringLiteral("Микрофон"));
        empty.resize(288, DeviceDropdown::kHeight);
        QMenu *menu = empty.openMenu();
        // The menu is brought to the size of its contents before the picture is taken.
        menu->adjustSize();
        saveScreenshot(menu, "device_menu_empty" + suffix);
        menu->close();
    }
    // The theme belongs to the whole process, so it goes back to light for whatever runs next.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
