#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A session description read line by line: enough of it to mirror an offer
// and to read what webrtcbin put into its own.
struct SdpAttribute
{
    QString name;
    QString value; // empty for flags such as "rtcp-mux"
};

struct SdpMedia
{
    QString kind; // "audio", "video", ...
    int port = 0;
    QString protocol;
    QStringList formats;
    QList<SdpAttribute> attributes;

    std::optional<QString> attribute(const QString &name) const;
    QStringList values(const QString &name) const;
    bool has(const QString &name) const { return attribute(name).has_value(); }
    QString mid() const { return attribute(QStringLiteral("mid")).value_or(QString()); }
    // sendrecv, sendonly, recvonly or inactive; sendrecv when none is given.
    QString direction() const;
    // Port 0 without "a=bundle-only": the m-line is switched off.
    bool rejected() const { return port == 0 && !has(QStringLiteral("bundle-only")); }
};

struct SdpSession
{
    QList<SdpAttribute> attributes;
    QList<SdpMedia> media;

    std::optional<QString> attribute(const QString &name) const;
    // Accepts CRLF and LF line ends; unknown lines are skipped.
    static SdpSession parse(const QString &text);
};
