#pragma once

#include "core/errors/api_exception.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A soundboard refusal of the server, with its code.
class SoundboardException : public ApiException
{
    QV_EXCEPTION_KIND(SoundboardException)
public:
    SoundboardException(QString message, QString code, std::optional<Millis> retryAfter = std::nullopt);

    const QString &soundboardCode() const { return _soundboardCode; }
    const std::optional<Millis> &retryAfter() const { return _retryAfter; }
    // The soundboard is off or its services are down for now.
    bool unavailable() const { return _unavailable; }

    bool isNotFound() const { return _soundboardCode == QLatin1String("SOUNDBOARD_NOT_FOUND"); }
    bool isForbidden() const { return _soundboardCode == QLatin1String("SOUNDBOARD_FORBIDDEN"); }
    bool isCooldown() const { return _soundboardCode == QLatin1String("SOUNDBOARD_COOLDOWN"); }
    bool isRoomBusy() const { return _soundboardCode == QLatin1String("SOUNDBOARD_ROOM_BUSY"); }
    bool isRoomContextUnavailable() const { return _soundboardCode == QLatin1String("ROOM_CONTEXT_UNAVAILABLE"); }
    bool isRetryable() const override;
    QString toString() const override;

    // The text the client shows for a code when the reply has none; empty when it has none either.
    static QString defaultText(const QString &code);
    static bool isUnavailableCode(const QString &code);
    // The error as a soundboard refusal, or null when it is another kind.
    static const SoundboardException *of(const ApiException &error)
    {
        return dynamic_cast<const SoundboardException *>(&error);
    }

    // Throws the refusal a reply payload carries: a code makes a
    // SoundboardException; a text without a code (and without "sound") an
    // UnknownApiException. Returns when the payload is a success.
    static void throwIfError(const QJsonObject &payload);

protected:
    ErrorKind defaultKind() const override;

private:
    QString _soundboardCode;
    std::optional<Millis> _retryAfter;
    bool _unavailable = false;
};
