/*
 * Turns the outcome of opening a microphone or camera into a yes or no for the caller, and a
 * failure into Russian text for the user. The join check probes the microphone first and the
 * camera only for a call with video; a refused microphone stops it, while another microphone
 * failure is logged and lets the user in to listen. Failures are told apart by substrings of the
 * engine's message, so the order of the tests decides which text wins. The call core may be
 * destroyed while a probe is awaited, so a QPointer is checked before the state is touched again.
 */
#include "calls/call_permissions.h"

#include "calls/call_core.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "media/rtc_media_client.h"

#include <QPointer>

namespace {

const QString kMicDenied = QStringLiteral(
    "Доступ к микрофону запрещён. Проверьте в настройках звука рабочего стола, что микрофон подключён и "
    "включён и что звуковой сервер (PulseAudio или PipeWire) разрешает запись.");

// A single Cyrillic character is enough, so a mixed text counts as Russian, and the callers pass
// it on as it stands.
bool isRussian(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// What follows "Не удалось получить доступ к ...: " when the engine's reason is English.
QString probeReason(const QString &failure)
{
    // Tested before the engine's error names, so a Russian message that also holds "NotFoundError"
    // is kept whole.
    if (isRussian(failure))
        return failure;
    if (failure.contains(QLatin1String("NotFoundError")))
        return QStringLiteral("устройство не найдено");
    if (failure.contains(QLatin1String("busy"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("NotReadableError")))
        return QStringLiteral("устройство занято другим приложением");
    return QStringLiteral("устройство не открывается");
}

} // namespace

std::optional<QString> CallPermissions::listenOnlyNotice(const QString &failure)
{
    // This test comes first because the empty result is also the verdict: ensurePermissions stops
    // the join on it, and a failure that gets past here must end up with a text.
    if (failure.contains(QLatin1String("NotAllowedError"))
        || failure.toLower().contains(QLatin1String("permission denied")))
        return std::nullopt;
    QString reason;
    if (failure.contains(QLatin1String("NotFoundError")))
        reason = QStringLiteral("Микрофон не найден.");
    else if (failure.contains(QLatin1String("busy"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("NotReadableError")))
        reason = QStringLiteral("Микрофон занят другим приложением.");
    else if (isRussian(failure))
        reason = failure;
    else
        reason = QStringLiteral("Микрофон не удалось включить.");
    return reason
        + QStringLiteral(" Вы подключены только для прослушивания: собеседники вас не слышат. Подключите "
                         "микрофон и включите его кнопкой микрофона.");
}

QString CallPermissions::mapMediaAccessError(const QString &text)
{
    const QString lower = text.toLower();
    if (text.contains(QLatin1String("NotAllowedError")) || lower.contains(QLatin1String("permission denied")))
        return kMicDenied;
    for (const char *busy :
        { "device busy", "could not start audio source", "could not start video source", "timed out", "timeout" }) {
        // The two engine names do not depend on the loop's word, so they match on the first pass.
        // Timeouts share the text of a busy device.
        if (lower.contains(QLatin1String(busy)) || text.contains(QLatin1String("NotReadableError"))
            || text.contains(QLatin1String("AbortError")))
            return QStringLiteral("Не удалось получить доступ к микрофону. Проверьте, не занят ли он другим "
                                  "приложением, и попробуйте переподключиться.");
    }
    if (text.contains(QLatin1String("NotFoundError")))
        return QStringLiteral("Микрофон не найден. Подключите микрофон или проверьте, что звуковой сервер запущен, "
                              "и попробуйте снова.");
    // The engine's and the server's own words are English: the user gets ours.
    return isRussian(text) ? text : QStringLiteral("Не удалось подключиться к звонку. Попробуйте ещё раз.");
}

// An exception is the probe's only sign of failure. A false result means either that the call now
// carries an error text or that the core is gone.
QCoro::Task<bool> CallPermissions::passesProbe(QCoro::Task<> probe, QString deniedText, QString failedPrefix)
{
    QPointer<CallCore> core(&_core);
    QString failure;
    try {
        co_await std::move(probe);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!core)
        co_return false;
    if (failure.isEmpty())
        co_return true;
    CallSessionState &state = _core.state();
    // A refusal shows deniedText alone. Otherwise the reason follows the prefix: for the camera,
    // "NotFoundError" gives "Не удалось получить доступ к камере: устройство не найдено".
    state.call = state.call.copyWith({ .error
        = failure.contains(QLatin1String("NotAllowedError")) ? deniedText : failedPrefix + probeReason(failure) });
    _core.notifyChanged(CallChange::status);
    co_return false;
}

QCoro::Task<bool> CallPermissions::ensurePermissions(bool audioOnly)
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> core(&_core);
    QString failure;
    try {
        co_await media->ensureAudioPermission();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!core)
        co_return false;
    if (!failure.isEmpty()) {
        // A refused microphone stops the join: the user can allow it. A
        // missing or broken one joins to listen; set-up says so.
        if (!listenOnlyNotice(failure)) {
            CallSessionState &state = _core.state();
            state.call = state.call.copyWith({ .error = kMicDenied });
            _core.notifyChanged(CallChange::status);
            co_return false;
        }
        consolePrint(lcCalls(), QStringLiteral("Microphone probe failed, joining to listen only: ") + failure);
    }
    if (audioOnly)
        co_return true;
    // Unlike a missing microphone, a camera that fails its probe stops the join, whatever the
    // reason.
    co_return co_await ensureCameraPermission();
}

QCoro::Task<bool> CallPermissions::ensureCameraPermission()
{
    RtcMediaClient *media = &_core.deps().media;
    co_return co_await passesProbe(media->probeCamera(),
        QStringLiteral(
            "Доступ к камере запрещён. Проверьте, что камера подключена, не занята другой программой и что у "
            "вашей учётной записи есть права на устройство камеры."),
        QStringLiteral("Не удалось получить доступ к камере: "));
}
