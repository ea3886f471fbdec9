#pragma once

// A program that a test or a benchmark starts (the local server, a call
// peer), with its output lines kept as they come.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

struct ChildProgram
{
    QProcess process;
    QStringList lines;
    QList<QJsonObject> json; // each line read as a JSON object (empty when it is not one)

    // `showErrors` forwards the program's error output, else it goes nowhere.
    void start(const QString &program, const QStringList &arguments, bool showErrors = true)
    {
        if (showErrors)
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            process.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                lines << QString::fromUtf8(line);
                json << QJsonDocument::fromJson(line).object();
            }
        });
        process.start(program, arguments);
    }

    // "quit" on its input, then a kill when it does not end.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

    // The JSON lines whose "event" is `event`.
    QList<QJsonObject> events(const QString &event) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &line : json) {
            if (line.value(QStringLiteral("event")).toString() == event)
                out << line;
        }
        return out;
    }

    // Whether a JSON line holds all of `fields`.
    bool printed(const QJsonObject &fields) const
    {
        for (const QJsonObject &line : json) {
            bool all = !line.isEmpty();
            for (auto it = fields.begin(); all && it != fields.end(); ++it)
                all = line.value(it.key()) == it.value();
            if (all)
                return true;
        }
        return false;
    }
};
