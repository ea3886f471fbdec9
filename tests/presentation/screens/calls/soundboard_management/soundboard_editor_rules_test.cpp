// The sound editor's rules: the requirement chips and format aliases, and
// the trim selection kept within the sound, the minimum and the maximum.
#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim.h"

#include <gtest/gtest.h>

namespace {

namespace req = soundboard_requirements;

// Flattens each item to its label, with " !" appended when it is violated, so one list comparison
// checks which chips appear, their order, their wording and their violation mark.
QStringList chips(const QList<SoundRequirementItem> &items)
{
    QStringList out;
    for (const SoundRequirementItem &item : items)
        out << item.label + (item.violated ? " !" : "");
    return out;
}

TEST(SoundRequirements, ChipsFollowTheLimitsAndTheSelection)
{
    SoundboardLimits all;
    // The source limits are looser than those of the finished sound: 10 MB against 512 KB and 60 s
    // against 5 s. Each becomes its own chip, so the cases below can exceed one without the other.
    all.sourceMaxFileSizeBytes = 10 * 1024 * 1024;
    all.maxFileSizeBytes = 512 * 1024;
    all.sourceMaxDurationMs = 60000;
    all.maxDurationMs = 5000;
    // Four types give two names in the chip: audio/mpeg and audio/mp3 fold into MP3, and audio/wav
    // is not named at all.
    all.allowedMimeTypes = { "audio/mpeg", "audio/mp3", "audio/m4a", "audio/wav" };
    SoundboardLimits sizeOnly;
    // 2621440 is 2.5 * 1024 * 1024, which makes the chip show a fraction.
    sizeOnly.maxFileSizeBytes = 2621440;
    SoundboardLimits wavOnly;
    wavOnly.allowedMimeTypes = { "audio/wav" };
    SoundboardLimits mp4;
    mp4.allowedMimeTypes = { "audio/mp4" };

    // The inputs are positional: the limits, the source length and the selection length in ms, the
    // file size in bytes, whether the sound is trimmed, and the MIME type. Empty braces mean the
    // value is unknown.
    struct Case
    {
        const char *what;
        SoundRequirementInputs in;
        QStringList expected;
    };
    // The trimmed flag decides what is marked. The "trimmed" row has a 70000 ms source against
    // 60000 and 1 MB against 512 KB, yet neither chip is violated, because a cut copy will be
    // uploaded and its 5000 ms fit. A value equal to its limit passes.
    const Case cases[] = {
        { "no limits", {}, {} },
        { "size only", { sizeOnly, {}, {}, 3000000, false, {} }, { "Файл: до 2.5 МБ !" } },
        { "untrimmed, too big and too long", { all, 70000, 70000, 11 * 1024 * 1024, false, QString("audio/ogg") },
            { "Файл для выбора: до 10 МБ !", "Готовый звук: до 512 КБ !", "Исходник: до 60 с !", "Фрагмент: до 5 с !",
                "Форматы: MP3, M4A !" } },
        { "trimmed", { all, 70000, 5000, 1024 * 1024, true, QString("audio/mp4") },
            { "Файл для выбора: до 10 МБ", "Готовый звук: до 512 КБ", "Исходник: до 60 с", "Фрагмент: до 5 с",
                "Форматы: MP3, M4A" } },
        { "a limit is within itself", { all, 5000, 5000, 512 * 1024, false, QString("audio/mpeg") },
            { "Файл для выбора: до 10 МБ", "Готовый звук: до 512 КБ", "Исходник: до 60 с", "Фрагмент: до 5 с",
                "Форматы: MP3, M4A" } },
        { "wav only has no format chip", { wavOnly, {}, {}, {}, false, QString("audio/ogg") }, {} },
        { "aac passes as mp4", { mp4, {}, {}, {}, false, QString("audio/aac") }, { "Форматы: M4A" } },
    };
    // The table runs in one test, so the row's name is printed to tell which case failed.
    for (const Case &c : cases)
        EXPECT_EQ(chips(req::buildItems(c.in)), c.expected) << c.what;
}

TEST(SoundRequirements, AliasesAndFormatting)
{
    struct Alias
    {
        QStringList allowed;
        const char *type;
        bool allowedResult;
    };
    // Matching ignores case and works in both directions within a group, as the aac and m4a rows
    // show. Groups stay apart: allowing audio/mp4 does not admit audio/mpeg, nor audio/ogg
    // audio/opus.
    const Alias aliases[] = {
        { { "audio/mp3" }, "audio/mpeg", true },
        { { "AUDIO/MPEG" }, "audio/MP3", true },
        { { "audio/aac" }, "audio/m4a", true },
        { { "audio/m4a" }, "audio/aac", true },
        { { "audio/mp4" }, "audio/mpeg", false },
        { { "audio/ogg" }, "audio/opus", false },
    };
    for (const Alias &a : aliases)
        EXPECT_EQ(req::mimeAllowed(a.allowed, a.type), a.allowedResult) << a.type;
    // Whole values drop the decimal, others keep one digit.
    EXPECT_EQ(req::formatSeconds(12000), "12 с");
    EXPECT_EQ(req::formatSeconds(2500), "2.5 с");
    EXPECT_EQ(req::formatBytes(5242880), "5 МБ");
    // 500 bytes are less than half a kilobyte, but the text never falls to zero here.
    EXPECT_EQ(req::formatBytes(500), "1 КБ");
    // One byte short of 1 MB still counts in kilobytes, and 1023.999 rounds up to 1024.
    EXPECT_EQ(req::formatBytes(1048575), "1024 КБ");
}

TEST(SoundTrim, TheSelectionKeepsWithinTheSoundTheMinimumAndTheMaximum)
{
    SoundboardLimits five;
    five.maxDurationMs = 5000;
    // Without a previous selection the range starts at 0 and is as long as the maximum allows. The
    // assertion must precede the dereferences, since the result is optional.
    const std::optional<SoundboardSelection> first = soundboard_trim::ensureRange(10000, five, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rounded(), (SoundboardTrimRange { 0, 5000 }));

    // The previous selection is what tells which handle moved: the moved one keeps its place and
    // the other gives way.
    struct Case
    {
        const char *what;
        double probed;
        SoundboardSelection previous, next;
        SoundboardTrimRange expected;
    };
    // A selection spans 300 to 5000 ms. An end at 6000 pulls the start to 6000 - 5000 = 1000, and
    // a start at 4900 pushes the end to 5200. The sound's edges win over the minimum: an end at
    // 200 would need a start of -100, so the start stops at 0 and 200 ms remain.
    const Case cases[] = {
        { "end to 6000 pushes the start", 10000, { 0, 5000 }, { 0, 6000 }, { 1000, 6000 } },
        { "start to 4900 pushes the end", 10000, { 0, 5000 }, { 4900, 5000 }, { 4900, 5200 } },
        { "end near the start stops at 0", 10000, { 0, 5000 }, { 0, 200 }, { 0, 200 } },
        { "end within 300 ms of the start", 10000, { 1000, 3000 }, { 1000, 1100 }, { 800, 1100 } },
        { "a short sound: the pushed end stops at its end", 200, { 0, 200 }, { 100, 200 }, { 100, 200 } },
        { "outside the sound", 4000, { 0, 4000 }, { -50, 4500 }, { 0, 4000 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(soundboard_trim::coerce(c.probed, five, c.next, c.previous).rounded(), c.expected) << c.what;
    // A sound of zero length has nothing to select, while one shorter than the minimum is taken
    // whole.
    EXPECT_FALSE(soundboard_trim::ensureRange(0, five, std::nullopt));
    EXPECT_EQ(soundboard_trim::ensureRange(200, five, std::nullopt)->rounded(), (SoundboardTrimRange { 0, 200 }));

    // Each edge may be off by up to 150 ms and still count as the full sound; 151 ms is already a
    // trim.
    EXPECT_FALSE((SoundboardTrimRange { 150, 9850 }).differsFromFull(10000));
    EXPECT_TRUE((SoundboardTrimRange { 151, 10000 }).differsFromFull(10000));
    // One division stands for 100 ms, up to 200 divisions: 50000 ms would need 500 and is capped.
    // A partial step is dropped, so 150 ms give one.
    EXPECT_EQ(soundboard_trim::divisions(10000), 100);
    EXPECT_EQ(soundboard_trim::divisions(1000), 10);
    EXPECT_EQ(soundboard_trim::divisions(50000), 200);
    EXPECT_EQ(soundboard_trim::divisions(150), 1);
    // Tenths are cut off and not rounded, so 9999 ms does not turn into ten seconds.
    EXPECT_EQ(soundboard_trim::formatDuration(65380), "1:05.3");
    EXPECT_EQ(soundboard_trim::formatDuration(9999), "0:09.9");
    // The arguments are the limit, the selection length and the excess. A positive excess replaces
    // the usual text, and a missing limit drops the "из" part.
    EXPECT_EQ(soundboard_trim::statusText(5000, 6000, 1000), "Фрагмент длиннее лимита на 1 с");
    EXPECT_EQ(soundboard_trim::statusText(5000, 2500, 0), "Фрагмент: 2.5 с из 5 с");
    EXPECT_EQ(soundboard_trim::statusText(std::nullopt, 2500, 0), "Фрагмент: 2.5 с");
}

} // namespace
