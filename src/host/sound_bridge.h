#pragma once

#include "core/platform/method_channel.h"

#include <QHash>
#include <QObject>

#include <functional>

// Plays App's short call sounds: one player per sound id, so a second play
// under an id replaces the first while sounds of other ids play on. App names
// its sounds by asset path; only the names on the allow-list resolve, each to
// one of the program's own sounds compiled into its resources. No other path
// is ever opened. Without an audio output nothing is started: the play fails
// with NO_AUDIO_OUTPUT, which the terminal hears of once.
class SoundBridge : public QObject
{
    Q_OBJECT
public:
    SoundBridge(PlatformMessenger &messenger, std::function<bool()> audioOutputPresent, QObject *parent = nullptr);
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
    std::function<bool()> _audioOutputPresent;
    bool _noOutputTold = false;
    QHash<QString, QObject *> _players;
};
