// The soundboard's GStreamer decoder on generated tones: the length, 72
// peaks that follow the loudness, and a cut into AAC in MP4.
#include "core/errors/plain_exception.h"
#include "media/soundboard/gst_soundboard_audio_decoder.h"
#include "tone_wav.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A tone of `seconds`, quiet for its first half and loud after.
QString writeTone(const QString &path, int seconds)
{
    constexpr int rate = 16000;
    const int samples = rate * seconds;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toneWav(rate, samples, [samples](int i) { return i < samples / 2 ? 2000.0 : 20000.0; }));
    return path;
}

class SoundboardDecoderTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    GstSoundboardAudioDecoder decoder;
};

TEST_F(SoundboardDecoderTest, TheProbeGivesTheLengthAndSeventyTwoPeaks)
{
    const QString tone = writeTone(folder.filePath("tone.wav"), 4);
    EXPECT_NEAR(decoder.durationMs(tone), 4000, 20);
    const QList<double> peaks = decoder.waveform(tone, 72);
    ASSERT_EQ(peaks.size(), 72);
    EXPECT_LT(peaks.at(10), 0.2) << "the quiet half";
    EXPECT_GT(peaks.at(60), 0.9) << "the loud half";
    EXPECT_THROW(decoder.durationMs(folder.filePath("missing.wav")), PlainException);
}

TEST_F(SoundboardDecoderTest, TrimmingACutGivesAboutTwoSecondsOfMp4)
{
    const QString tone = writeTone(folder.filePath("tone.wav"), 4);
    const QString out = decoder.trim(tone, 1000, 3000, folder.filePath("cut.m4a"));
    QFile cut(out);
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_EQ(cut.read(8).mid(4, 4), "ftyp") << "an MP4 file";
    EXPECT_NEAR(decoder.durationMs(out), 2000, 150);
    EXPECT_THROW(decoder.trim(tone, 3000, 1000, folder.filePath("bad.m4a")), PlainException);
}

} // namespace
