/*
 * Runs a table of engine devices through mediaDeviceFrom and checks the record each one yields,
 * then filters the same devices by kind with mediaDevicesOfKind.
 */
#include "media/engine/media_devices.h"

#include <gtest/gtest.h>

TEST(MediaDevicesTest, EngineDevicesBecomeRecordsWithPulseNamesAndDescriptions)
{
    struct Case
    {
        const char *name;
        EngineDevice device;
        // Empty when the device must yield no record at all, as for a monitor or a device that has
        // no id yet.
        std::optional<MediaDeviceInfo> expected;
    };
    const Case cases[] = {
        { "pulse microphone",
            { "Audio/Source", "Built-in Audio Analog Stereo", "alsa_input.pci-0000_00_1f.3.analog-stereo",
                { { "device.description", "Встроенный микрофон" } } },
            MediaDeviceInfo { "alsa_input.pci-0000_00_1f.3.analog-stereo", "audioinput", "Встроенный микрофон" } },
        { "pipewire output without description",
            { "Audio/Sink", "Speakers", "", { { "node.name", "alsa_output.usb" } } },
            MediaDeviceInfo { "alsa_output.usb", "audiooutput", "Speakers" } },
        { "a sink's monitor",
            { "Audio/Source", "Monitor of Speakers", "alsa_output.usb.monitor", { { "device.class", "monitor" } } },
            std::nullopt },
        { "camera", { "Video/Source", "Integrated Camera", "", { { "api.v4l2.path", "/dev/video0" } } },
            MediaDeviceInfo { "/dev/video0", "videoinput", "Integrated Camera" } },
        { "no id before access", { "Audio/Source", "Microphone", "", {} }, std::nullopt },
        { "another class", { "Video/Sink", "Display", "x", {} }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mediaDeviceFrom(c.device), c.expected);
    }
    QList<EngineDevice> all;
    for (const Case &c : cases)
        all.append(c.device);
    // Three of the devices are of class Audio/Source, but the monitor and the microphone without
    // an id yield no record, so one input is left. Its label comes from device.description, which
    // wins over the display name.
    const QList<MediaDeviceInfo> inputs = mediaDevicesOfKind(all, "audioinput");
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.first().label, "Встроенный микрофон");
}
