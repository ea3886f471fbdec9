#pragma once

#include <QCoro/QCoroTask>
#include <QString>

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

private:
    QCoro::Task<bool> passesProbe(QCoro::Task<> probe, QString deniedText, QString failedPrefix);

    CallCore &_core;
};
