#pragma once

#include "core/platform/method_channel.h"

#include <QHash>
#include <QObject>


// Plays App's short call sounds: one player per sound id, so a second play
// under an id replaces the first while sounds of other ids play on. App names
// its sounds by asset path; only the names on the allow-list resolve, each to
// one of the program's own sounds compiled into its resources. No other path
// is ever opened.
class SoundBridge : public QObject
{
    Q_OBJECT
public:
    explicit SoundBridge(PlatformMessenger &messenger, QObject *parent = nullptr);
    ~SoundBridge() override;

    // Asset name as App sends it -> resource of the program; empty when the
    // name is not on the allow-list.
    static QString resourceFor(const QString &asset);

    // The player under a sound id, if any: a QMediaPlayer of the media module.
    QObject *player(const QString &id) const { return _players.value(id); }

private:
    void handle(const QString &method, const QVariant &arguments, const MethodReply &reply);
    void play(const QVariant &arguments, const MethodReply &reply);
    void stop(const QVariant &arguments, const MethodReply &reply);
    void release(const QString &id);

    MethodChannel _channel;
    QHash<QString, QObject *> _players;
};
