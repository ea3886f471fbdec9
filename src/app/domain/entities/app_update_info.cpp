/*
 * Reads the description of a published update and decides whether it is newer than the installed
 * build. fromJson checks the values on the way in, so a bad size throws before an object is
 * returned. isNewerBuild compares build numbers when both sides have one and otherwise falls back
 * to compareSemVer.
 */
#include "domain/entities/app_update_info.h"

#include "core/json/json_read.h"

#include <algorithm>
#include <cmath>
#include <limits>

QString toString(AppUpdateStatus status)
{
    switch (status) {
    case AppUpdateStatus::none:
        return QStringLiteral("none");
    case AppUpdateStatus::checking:
        return QStringLiteral("checking");
    case AppUpdateStatus::available:
        return QStringLiteral("available");
    case AppUpdateStatus::downloading:
        return QStringLiteral("downloading");
    case AppUpdateStatus::readyToRestart:
        return QStringLiteral("readyToRestart");
    case AppUpdateStatus::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("unknown");
}

AppUpdateInfo AppUpdateInfo::fromJson(const QJsonObject &json)
{
    AppUpdateInfo info;
    info.version = json::string(json, QStringLiteral("version"));
    info.buildNumber = json::string(json, QStringLiteral("build_number"));
    info.downloadUrl = json::string(json, QStringLiteral("download_url"));
    info.releaseNotes = json::optionalString(json, QStringLiteral("release_notes"));
    info.mandatory = json::boolean(json, QStringLiteral("mandatory"), false);
    // A size that is not a whole number of bytes can never match a file.
    if (const auto size = json::optionalNumber(json, QStringLiteral("file_size"))) {
        // The upper bound is 2^53; above it a double can no longer hold every whole number, so the
        // size might be off by a byte.
        if (*size < 0 || std::floor(*size) != *size || *size > 9007199254740992.0)
            throw json::TypeError(QStringLiteral("file_size"), QStringLiteral("a whole number of bytes"),
                json.value(QStringLiteral("file_size")));
        info.fileSize = static_cast<qint64>(*size);
    }
    // Lower case, the form in which update_fetch reports the hash of a body.
    info.sha256 = json::string(json, QStringLiteral("sha256")).toLower();
    return info;
}

namespace {
// Text that is not wholly a number, or overflows an int, counts as 0: "3-beta" gives 0, not 3.
int wholeNumberOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}
} // namespace

// Parts compare as numbers and missing ones count as 0: "1.10" is above "1.9", and "1.2" equals
// "1.2.0".
int compareSemVer(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int l = i < left.size() ? wholeNumberOrZero(left.at(i)) : 0;
        const int r = i < right.size() ? wholeNumberOrZero(right.at(i)) : 0;
        if (l != r) {
            // Subtracted in 64 bits, since 2147483647 minus -1 would overflow an int; the clamp
            // then returns 2147483647 and keeps the sign.
            const qint64 difference = qint64(l) - qint64(r);
            return int(
                std::clamp<qint64>(difference, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        }
    }
    return 0;
}

bool isNewerBuild(const QString &publishedVersion, const QString &publishedBuild, const QString &installedVersion,
    const QString &installedBuild)
{
    const int installed = wholeNumberOrZero(installedBuild);
    const int published = wholeNumberOrZero(publishedBuild);
    // Build 12 over 11 is newer whatever the versions say. An empty, unreadable or zero build on
    // either side leaves the decision to the versions, where equal ones are not newer.
    if (installed >= 1 && published >= 1)
        return published > installed;
    return compareSemVer(publishedVersion, installedVersion) > 0;
}
