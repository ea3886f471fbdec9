#pragma once

#include "core/errors/api_exception.h"
#include "domain/entities/soundboard_sound.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// One audio output of the call, as the call engine lists it.
struct SoundboardOutputDevice
{
    QString deviceId; // the Pulse sink name
    QString label; // its description
};

// A play or download that failed.
class SoundboardAudioException : public ApiException
{
    QV_EXCEPTION_KIND(SoundboardAudioException)
public:
    explicit SoundboardAudioException(
        QString message, std::optional<int> httpStatus = std::nullopt, bool outputUnconfirmed = false);
    const std::optional<int> &httpStatus() const { return _httpStatus; }
    bool outputUnconfirmed() const { return _outputUnconfirmed; }
    QString toString() const override;

    static inline const QString noAddress = QStringLiteral("Нет адреса звука");
    static inline const QString unconfirmedOutput
        = QStringLiteral("Soundboard не может подтвердить выбранный аудиовыход");
    static inline const QString downloadFailed = QStringLiteral("Не удалось загрузить звук");

protected:
    ErrorKind defaultKind() const override { return ErrorKind::unexpected; }

private:
    std::optional<int> _httpStatus;
    bool _outputUnconfirmed = false;
};

// The player's volume in percent: the user's volume lifted or lowered by the
// sound's offset, up to 200.
double soundboardVolumePercent(double volume, double volumeOffsetDb);

// Plays soundboard sounds on this machine, on the call's output.
class SoundboardAudio : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoundboardAudio() override;

    // Completes once the player was told to play; muted does nothing.
    [[nodiscard]] virtual QCoro::Task<> play(SoundboardSound sound, bool muted, double volume) = 0;
    // Makes sure the sound is cached; never fails.
    [[nodiscard]] virtual QCoro::Task<> prefetch(SoundboardSound sound) = 0;
    virtual void stopAll() = 0;
    virtual void updatePreferredOutput(
        const QList<SoundboardOutputDevice> &outputs, const std::optional<QString> &selectedId)
        = 0;
    virtual bool canResolve(const SoundboardSound &sound) const = 0;
    virtual bool outputUnconfirmed() const = 0;
};
