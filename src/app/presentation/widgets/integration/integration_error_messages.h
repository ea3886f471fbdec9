#pragma once

#include <QString>

#include <optional>

class QWidget;

// What the user is shown for an integration request that failed.
struct IntegrationErrorMessage
{
    QString message;
};

// Turns the server's error texts into Russian messages: the first known
// phrase found in the lower-cased, trimmed text decides; anything else is
// shown as it came.
class IntegrationErrorMapper
{
public:
    static IntegrationErrorMessage map(const QString &error);
};

// The mapped error, or the mapped fallback when the error is absent or blank,
// in a red notice for 5 s.
void showIntegrationErrorSnackBar(QWidget *context, const std::optional<QString> &error, const QString &fallback);

// The text that notice shows.
QString integrationErrorText(const std::optional<QString> &error, const QString &fallback);
