// Preparing a picked sound for upload: the source itself when the fragment is
// the whole sound, else a private trimmed copy named after the source.
#include "data/repositories/soundboard_audio_processing_repository_impl.h"
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"

#include "task_probe.h"
#include "wait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes a fixed MP4 head for a cut and remembers what it was asked.
class FakeDecoder : public SoundboardAudioDecoder
{
public:
    // The length is the same for every path, so no real audio file is needed to be probed.
    qint64 durationMs(const QString &) override { return 10000; }
    // Fails on purpose, to show at the end that a probe without peaks still succeeds.
    QList<double> waveform(const QString &, int) override { throw std::runtime_error("no peaks"); }
    QString trim(const QString &, qint64 startMs, qint64 endMs, const QString &outputPath) override
    {
        cuts << QStringLiteral("%1..%2").arg(startMs).arg(endMs);
        QFile out(outputPath);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The length is given because the text begins with zero bytes, at which a plain C string
        // would end. The literal is split since "f" is a hex digit and would be read as part of
        // \x18. Four bytes and eight make the 12.
        out.write(QByteArray("\0\0\0\x18"
                             "ftypM4A ",
            12));
        return outputPath;
    }
    QStringList cuts;
};

TEST(SoundboardAudioProcessing, BaseNamesAreSafe)
{
    struct Case
    {
        const char *fileName, *base;
    };
    // Folder and last extension go, and other characters become single underscores with none left
    // at the end: "my sound (1)" gives "my_sound_1". Of "a__b--c.tar.gz" only ".gz" is dropped. A
    // name with nothing usable left becomes "sound".
    const Case cases[] = {
        { "/home/u/sounds/my sound (1).wav", "my_sound_1" },
        { "C:\\x\\Гонг.mp3", "sound" },
        { ".hidden", "hidden" },
        { "a__b--c.tar.gz", "a_b--c_tar" },
        { "", "sound" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SoundboardAudioProcessingRepositoryImpl::baseName(c.fileName), c.base) << c.fileName;
}

TEST(SoundboardAudioProcessing, AFragmentIsTrimmedIntoAPrivateFileRemovedAfterwards)
{
    QTemporaryDir folder;
    const auto decoder = std::make_shared<FakeDecoder>();
    const auto repository = std::make_shared<SoundboardAudioProcessingRepositoryImpl>(decoder);
    PrepareSoundboardAudioUseCase prepare(repository);
    // This file is never written: the fake decoder does not read its source. The upload name comes
    // from the separate file name argument.
    const QString source = folder.filePath("src.wav");

    // 150 to 9850 of 10000 ms leaves out 150 ms at each end and still counts as the whole sound.
    const auto whole = runTask(
        prepare.execute(10000, "/x/my sound (1).wav", 500, "audio/wav", source, SoundboardTrimRange { 150, 9850 }));
    ASSERT_TRUE(whole && whole->isSuccess());
    EXPECT_EQ(whole->data()->path, source) << "the whole sound is sent as it is";
    EXPECT_TRUE(decoder->cuts.isEmpty());

    const auto cut = runTask(
        prepare.execute(10000, "/x/my sound (1).wav", 500, "audio/wav", source, SoundboardTrimRange { 1000, 3000 }));
    ASSERT_TRUE(cut && cut->isSuccess()) << (cut ? cut->toString().toStdString() : "");
    const PreparedSoundboardAudio prepared = *cut->data();
    EXPECT_EQ(prepared.fileName, "my_sound_1.m4a");
    EXPECT_EQ(prepared.mimeType, "audio/mp4");
    // The size is that of the written copy, not the 500 given for the source.
    EXPECT_EQ(prepared.sizeBytes, 12);
    EXPECT_EQ(decoder->cuts, QStringList { "1000..3000" });
    EXPECT_EQ(QFileInfo(prepared.path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // The caller ends the life of the trimmed copy, so its permissions have to be read before
    // this.
    repository->release(prepared);
    EXPECT_FALSE(QFile::exists(prepared.path));

    // A start after the end is refused with a message for the user.
    const auto refused
        = runTask(prepare.execute(10000, "a.wav", 500, "audio/wav", source, SoundboardTrimRange { 3000, 1000 }));
    EXPECT_EQ(refused->error().message(), "Некорректный фрагмент аудио");

    ProbeSoundboardAudioUseCase probe(repository);
    const auto info = runTask(probe.execute(source));
    ASSERT_TRUE(info && info->isSuccess());
    EXPECT_EQ(info->data()->durationMs, 10000);
    EXPECT_TRUE(info->data()->waveform.isEmpty()) << "peaks that fail leave the length";
}

} // namespace
