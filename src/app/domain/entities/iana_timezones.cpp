/*
 * Copies the compiled-in name table into a list on first use and derives a hash set from it, so
 * listing and membership testing share one source.
 */
#include "domain/entities/iana_timezones.h"

#include "domain/entities/iana_timezone_names.h"

#include <QSet>

namespace IanaTimezones {

const QStringList &all()
{
    static const QStringList names = [] {
        QStringList list;
        list.reserve(int(iana_timezone_names::all.size()));
        for (const std::string_view name : iana_timezone_names::all)
            list << QString::fromLatin1(name.data(), qsizetype(name.size()));
        return list;
    }();
    return names;
}

bool isValid(const QString &name)
{
    // Built once, on the first check, so later checks are hash lookups.
    static const QSet<QString> names(all().cbegin(), all().cend());
    return names.contains(name);
}

} // namespace IanaTimezones
