#pragma once

#include "core/errors/api_exception.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_file_picker.h"

#include <QList>

// Answers each pick with the next scripted file (none: cancelled); with
// `broken` set no dialog opens.
class ScriptedSoundFilePicker : public SoundFilePicker
{
public:
    QCoro::Task<std::optional<Picked>> pickFile(QPointer<QWidget>) override
    {
        ++opened;
        if (broken)
            throw UnknownApiException(QStringLiteral("no dialog"));
        if (answers.isEmpty())
            co_return std::nullopt;
        co_return answers.takeFirst();
    }
    void syncKeyboardState() override { ++keyboardSyncs; }

    QList<std::optional<Picked>> answers;
    bool broken = false;
    int opened = 0;
    int keyboardSyncs = 0;
};
