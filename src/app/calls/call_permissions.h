#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class CallCore;

// The microphone and camera probes before a call or a camera: a failure
// becomes the call's error text.
class CallPermissions
{
public:
    explicit CallPermissions(CallCore &core)
        : _core(core)
    {
    }

    [[nodiscard]] QCoro::Task<bool> ensurePermissions(bool audioOnly);
    // The camera probe alone, before the first camera producer of a call.
    [[nodiscard]] QCoro::Task<bool> ensureCameraPermission();
    static QString mapMediaAccessError(const QString &text);
    // The notice of a call that joins without the microphone that failed with
    // `failure`; none when the microphone was refused, which stops the join.
    static std::optional<QString> listenOnlyNotice(const QString &failure);

private:
    QCoro::Task<bool> passesProbe(QCoro::Task<> probe, QString deniedText, QString failedPrefix);

    CallCore &_core;
};
