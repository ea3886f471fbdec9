#pragma once

#include <QString>
#include <QStringList>

// The fixed list of time zones a profile may hold, and its exact test.
namespace IanaTimezones {
// The 425 names in list order.
const QStringList &all();
// Exact, case-sensitive membership.
bool isValid(const QString &name);
} // namespace IanaTimezones
