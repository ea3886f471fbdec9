/*
 * Turns received text into JSON objects, each paired with a log line whose sensitive values are
 * already masked. The text is first tried as one object and split into lines only when that fails.
 * A bad line yields an entry with its error and does not stop the lines after it.
 */
#include "data/datasources/inbound_text.h"

#include "data/datasources/frame_masking.h"

#include <QJsonDocument>
#include <QStringList>

namespace {

InboundText::Frame frameOf(const QJsonObject &object)
{
    const QByteArray masked = QJsonDocument(maskFrame(object)).toJson(QJsonDocument::Compact);
    // The object itself stays unmasked for processing.
    return { object, QStringLiteral("WebSocket: Received <- ") + QString::fromUtf8(masked) };
}

} // namespace

InboundText InboundText::read(const QString &text)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        InboundText read;
        read.whole = frameOf(document.object());
        return read;
    }
    return readLines(text);
}

InboundText InboundText::readLines(const QString &text)
{
    InboundText read;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A single line has already failed as a whole, so it is only flagged, not parsed again.
    if (lines.size() < 2) {
        read.singleLine = true;
        return read;
    }
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Skipped, so a trailing line break adds no error entry.
        if (line.isEmpty())
            continue;
        QJsonParseError lineError {};
        const QJsonDocument lineDocument = QJsonDocument::fromJson(line.toUtf8(), &lineError);
        if (lineError.error != QJsonParseError::NoError)
            read.lines.push_back({ std::nullopt, lineError.errorString() });
        else if (!lineDocument.isObject())
            read.lines.push_back({ std::nullopt, QStringLiteral("not a JSON object") });
        else
            read.lines.push_back({ frameOf(lineDocument.object()), QString() });
    }
    return read;
}
