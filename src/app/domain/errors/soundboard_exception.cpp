/*
 * Turns a soundboard reply that reports a failure into an exception, and works out its user text,
 * retry hint and error kind. throwIfError is the entry point: it reads the code and text, then
 * throws a coded SoundboardException, a plain API error, or nothing. The code alone decides the
 * later answers on retrying and kind, so the code lists here must be kept in step with the
 * server's codes.
 */
#include "domain/errors/soundboard_exception.h"

#include "core/json/json_read.h"

#include <QHash>

namespace {

const QString kNoText = QStringLiteral("Soundboard error");

// Missing, null, non-string and empty values all give none, so callers can chain fallbacks with
// value_or and a malformed error reply does not throw a type error.
std::optional<QString> textIfAny(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

// The base gets a copy of the code because the member takes the original by move afterwards. The
// unavailable flag is worked out from the stored member, since the parameter is already moved
// from; this relies on _soundboardCode being declared before _unavailable.
SoundboardException::SoundboardException(QString message, QString code, std::optional<Millis> retryAfter)
    : ApiException(std::move(message), code)
    , _soundboardCode(std::move(code))
    , _retryAfter(retryAfter)
    , _unavailable(isUnavailableCode(_soundboardCode))
{
}

// Wider than the unavailable list: ROOM_CONTEXT_UNAVAILABLE and INTERNAL can be retried too,
// though their kind is still refused. SOUNDBOARD_COOLDOWN gives false even when retryAfter is set.
bool SoundboardException::isRetryable() const
{
    return _unavailable || _soundboardCode == QLatin1String("RTC_UNAVAILABLE")
        || _soundboardCode == QLatin1String("ROOM_CONTEXT_UNAVAILABLE") || _soundboardCode == QLatin1String("INTERNAL");
}

QString SoundboardException::toString() const
{
    return QStringLiteral("SoundboardException(%1): %2").arg(_soundboardCode, _message);
}

ErrorKind SoundboardException::defaultKind() const
{
    return _unavailable ? ErrorKind::serverError : ErrorKind::refused;
}

bool SoundboardException::isUnavailableCode(const QString &code)
{
    // Both spellings of the failed precondition are listed because the comparison is
    // case-sensitive.
    static const QStringList codes { QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("FailedPrecondition"),
        QStringLiteral("SOUNDBOARD_DISABLED"), QStringLiteral("RTC_UNAVAILABLE"), QStringLiteral("CHAT_UNAVAILABLE") };
    return codes.contains(code);
}

QString SoundboardException::defaultText(const QString &code)
{
    static const QHash<QString, QString> texts {
        { QStringLiteral("SOUNDBOARD_NOT_IN_ROOM"), QStringLiteral("Войди в звонок, чтобы играть.") },
        { QStringLiteral("SOUNDBOARD_FORBIDDEN"), QStringLiteral("Нет прав играть звуки в этом пространстве.") },
        { QStringLiteral("SOUNDBOARD_NOT_FOUND"), QStringLiteral("Звук не найден.") },
        { QStringLiteral("SOUNDBOARD_NOT_READY"), QStringLiteral("Звук ещё обрабатывается.") },
        { QStringLiteral("SOUNDBOARD_COOLDOWN"), QStringLiteral("Подожди немного.") },
        { QStringLiteral("SOUNDBOARD_ROOM_BUSY"), QStringLiteral("Слишком много звуков в звонке.") },
        { QStringLiteral("SOUNDBOARD_LIMIT_REACHED"), QStringLiteral("Достигнут лимит звуков.") },
        { QStringLiteral("SOUNDBOARD_INVALID_FORMAT"), QStringLiteral("Формат не поддерживается.") },
        { QStringLiteral("SOUNDBOARD_TOO_LONG"), QStringLiteral("Длительность звука слишком большая.") },
        { QStringLiteral("SOUNDBOARD_TOO_LARGE"), QStringLiteral("Размер файла слишком большой.") },
        { QStringLiteral("SOUNDBOARD_NAME_INVALID"), QStringLiteral("Имя звука некорректно.") },
        { QStringLiteral("SOUNDBOARD_EMOJI_INVALID"), QStringLiteral("Выберите одну эмодзи.") },
        { QStringLiteral("SOUNDBOARD_VOLUME_OUT_OF_RANGE"), QStringLiteral("Громкость вне диапазона.") },
        { QStringLiteral("SOUNDBOARD_TRIM_INVALID"), QStringLiteral("Выбранный фрагмент некорректен.") },
        { QStringLiteral("SOUNDBOARD_FILE_NOT_READY"), QStringLiteral("Файл ещё загружается.") },
        { QStringLiteral("SOUNDBOARD_FILE_ALREADY_REGISTERED"), QStringLiteral("Файл уже зарегистрирован.") },
        { QStringLiteral("ROOM_CONTEXT_UNAVAILABLE"), QStringLiteral("Контекст звонка временно недоступен.") },
        { QStringLiteral("RTC_UNAVAILABLE"), QStringLiteral("Сервис временно недоступен.") },
        { QStringLiteral("CHAT_UNAVAILABLE"), QStringLiteral("Сервис временно недоступен.") },
    };
    // An unlisted code, such as INTERNAL or SOUNDBOARD_DISABLED, gives an empty string, which the
    // caller must replace.
    return texts.value(code);
}

void SoundboardException::throwIfError(const QJsonObject &payload)
{
    const QString code = textIfAny(payload, QStringLiteral("code")).value_or(QString());
    // The server's "error" wins over "message", and the built-in text comes last. With only the
    // code SOUNDBOARD_NOT_FOUND, the text is the table's entry for it.
    QString text = textIfAny(payload, QStringLiteral("error"))
                       .value_or(textIfAny(payload, QStringLiteral("message")).value_or(defaultText(code)));
    // Any code means failure, even when the payload also holds a sound.
    if (!code.isEmpty()) {
        std::optional<Millis> retryAfter;
        const QJsonValue retry = payload.value(QStringLiteral("retry_after_ms"));
        // Only a JSON number sets the wait, 1500 becoming 1500 ms; a missing value or the string
        // "1500" leaves it at none.
        if (retry.isDouble())
            retryAfter = Millis(json::truncateToInteger(retry.toDouble()));
        throw SoundboardException(text.isEmpty() ? kNoText : text, code, retryAfter);
    }
    // Without a code, text alone is ambiguous. A "sound" key marks a successful reply, so its
    // message is ignored, while {"error": "busy"} throws. A payload with neither code nor text
    // returns normally.
    if (!text.isEmpty() && !payload.contains(QStringLiteral("sound")))
        throw UnknownApiException(text).withKind(ErrorKind::refused);
}
