#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Stage of the current update check or installation.
enum class AppUpdateStatus { none, checking, available, downloading, readyToRestart, error };

QString toString(AppUpdateStatus status);

// One published update: the platform entry of the update manifest.
struct AppUpdateInfo
{
    QString version;
    QString buildNumber;
    QString downloadUrl;
    std::optional<QString> releaseNotes;
    bool mandatory = false;
    std::optional<qint64> fileSize;
    // Lower-case hexadecimal SHA-256 of the archive; empty when absent.
    QString sha256;

    // Throws json::TypeError (or PlainException) for a value of the wrong type.
    static AppUpdateInfo fromJson(const QJsonObject &json);

    bool operator==(const AppUpdateInfo &other) const = default;
};

// Newer-build rule: when both build numbers are whole numbers of at least 1,
// the higher build wins whatever the version texts say; otherwise the version
// texts are compared number by number.
bool isNewerBuild(const QString &publishedVersion, const QString &publishedBuild, const QString &installedVersion,
    const QString &installedBuild);
// Compares "1.10.0" with "1.9": the parts between dots read as whole numbers
// (anything else counts as 0), missing parts as 0. Negative, 0 or positive.
int compareSemVer(const QString &a, const QString &b);
