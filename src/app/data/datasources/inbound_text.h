#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// What one inbound text frame holds, read without touching any client state,
// so that a big text can be read on a worker thread. Every object comes with
// its log line, the frame masked and compact.
struct InboundText
{
    struct Frame
    {
        QJsonObject object;
        QString logLine; // "WebSocket: Received <- " and the masked frame
    };
    // One line of a multi-line text: an object, or why it is none.
    struct Line
    {
        std::optional<Frame> frame;
        QString error;
    };

    // The whole text as one JSON object, when it is one.
    std::optional<Frame> whole;
    // Otherwise its lines, blank ones left out; none when the text has a
    // single line (it is then unreadable as a whole).
    std::vector<Line> lines;
    bool singleLine = false;

    // The whole text, else its lines.
    static InboundText read(const QString &text);
    // Its lines only: for a whole object that could not be handled.
    static InboundText readLines(const QString &text);
};
