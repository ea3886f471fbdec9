// The sound editor's views: the requirement chips, the trim editor with its
// range slider and waveform, in light and dark.
#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements_panel.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim_editor.h"
#include "presentation/widgets/ui_kit/range_slider.h"

#include "screenshot.h"
#include "theme/theme_controller.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The limits have no source duration, so the panel shows four chips and not five. Both the chip
// test and the screenshots use them.
SoundboardLimits limits()
{
    SoundboardLimits l;
    l.maxFileSizeBytes = 512 * 1024;
    l.sourceMaxFileSizeBytes = 10 * 1024 * 1024;
    l.maxDurationMs = 5000;
    l.allowedMimeTypes = { "audio/mpeg", "audio/mp4" };
    return l;
}

TEST(SoundboardEditorViews, ViolatedChipsAreMarked)
{
    SoundboardRequirementsPanel panel;
    panel.setInputs({});
    EXPECT_TRUE(panel.isHidden()) << "no limits: no space";
    // The 8000 ms fragment exceeds 5000 and audio/ogg is not in the allowed list, so those two
    // names end in "_error". 100000 bytes fit under both size limits, 512 KB being 524288.
    panel.setInputs({ limits(), 8000, 8000, 100000, false, QString("audio/ogg") });
    EXPECT_EQ(panel.chipNames(),
        (QStringList { "sound_requirement_file_size_ok", "sound_requirement_final_file_size_ok",
            "sound_requirement_fragment_duration_error", "sound_requirement_mime_types_error" }));
}

TEST(SoundboardEditorViews, TheTrimEditorShowsTheExcessAndTheSliderKeepsItsHandlesApart)
{
    SoundboardTrimEditor editor;
    editor.resize(420, 220);
    // The selection is 7000 - 1000 = 6000 ms long against a limit of 5000, hence an excess of one
    // second. The 10000 ms sound gives the slider steps of 100 ms.
    editor.setContent(10000, { 1000, 7000 }, {}, 5000, false, 0, false);
    EXPECT_EQ(editor.statusText(), "Фрагмент длиннее лимита на 1 с");
    EXPECT_EQ(editor.slider()->divisions(), 100);
    // Now the preview is playing, 2500 ms in. The total in the accessible name is the length of
    // the selection, 5.0 s, and not that of the whole sound.
    editor.setContent(10000, { 1000, 6000 }, {}, 5000, true, 2500, false);
    EXPECT_EQ(editor.accessibleName(), "Редактор обрезки звука, идёт прослушивание, прошло 0:02.5 из 0:05.0");

    QList<double> moves;
    QObject::connect(
        editor.slider(), &RangeSlider::valuesChanged, [&](double start, double end) { moves << start << end; });
    // False picks the start handle. 9000 lies beyond the end at 6000, so the start is held there
    // and the end is not dragged along. The list also proves that a single signal was sent, since
    // each one appends two values.
    editor.slider()->moveHandle(false, 9000);
    EXPECT_EQ(moves, (QList<double> { 6000, 6000 })) << "the start stops at the end";

    // No peaks are set, so the bar count comes from the placeholder. A width of 40 px has no room
    // for all 48 bars and the count must shrink.
    SoundboardWaveformView wave;
    wave.resize(400, 56);
    EXPECT_EQ(wave.barCount(), 48) << "the placeholder";
    wave.resize(40, 56);
    EXPECT_LT(wave.barCount(), 48);
}

TEST(SoundboardEditorViews, EditorScreenshots)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *trim = new SoundboardTrimEditor(&page);
        QList<double> peaks;
        // The peaks run between 0.2 and 1.0 and come from a formula, so the picture is the same on
        // each run.
        for (int i = 0; i < 72; ++i)
            peaks << 0.2 + 0.8 * std::abs(std::sin(i / 5.0));
        trim->setContent(10000, { 1000, 7000 }, peaks, 5000, false, 0, false);
        auto *requirements = new SoundboardRequirementsPanel(&page);
        // The 6000 ms selection matches the 1000..7000 range in the trim editor above, so both
        // views show the same excess over 5000 ms.
        requirements->setInputs({ limits(), 10000, 6000, 100000, true, QString("audio/mp4") });
        layout->addWidget(trim);
        layout->addWidget(requirements);
        page.resize(460, 380);
        page.show();
        // Layout and painting happen in the event loop, which must turn before the page is
        // captured.
        QCoreApplication::processEvents();
        saveScreenshot(&page, brightness == Brightness::dark ? "soundboard_editor_dark" : "soundboard_editor_light");
    }
    // The theme controller is shared by the whole process and the loop ends in dark, so light is
    // put back for the tests that follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
