#pragma once

#include <QString>

// The narrow logging interface that state holders and use cases receive.
class LoggerInterface
{
public:
    virtual ~LoggerInterface() = default;
    virtual void logDebug(const QString &message) const = 0;
    virtual void logInfo(const QString &message) const = 0;
    virtual void logErrorMessage(const QString &message) const = 0;
};
