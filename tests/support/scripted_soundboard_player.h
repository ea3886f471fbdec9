/*
 * Stands in for the soundboard's audio output: players make no sound and write each call to a
 * script object that they share and that outlives them. The test reads that script, reaches the
 * newest player through it, and ends or fails playback by hand, which sends the signals listeners
 * wait for.
 */
#pragma once

#include "core/media/soundboard_player.h"

#include <QStringList>

#include <memory>

// What the scripted soundboard players of one test did, shared by all of
// them: every call as a line ("open <source> auto", "device <name>",
// "volume 80.0", "stop", "release"), and the outputs each one lists.
struct SoundboardPlayerScript
{
    QList<SoundboardPlayerDevice> devices { { QStringLiteral("auto"), QStringLiteral("Default") } };
    QStringList calls;
    int created = 0;
    int alive = 0;
    // Not owned; null before the first player is made and again once the newest one is destroyed.
    class ScriptedSoundboardPlayer *last = nullptr;
};

class ScriptedSoundboardPlayer : public SoundboardPlayer
{
    Q_OBJECT
public:
    explicit ScriptedSoundboardPlayer(std::shared_ptr<SoundboardPlayerScript> script)
        : _script(std::move(script))
    {
        ++_script->created;
        ++_script->alive;
        _script->last = this;
    }
    ~ScriptedSoundboardPlayer() override
    {
        --_script->alive;
        _script->calls << QStringLiteral("release");
        // A newer player may have been made before this one went away, and its entry must stay.
        if (_script->last == this)
            _script->last = nullptr;
    }

    QList<SoundboardPlayerDevice> outputDevices() override
    {
        _script->calls << QStringLiteral("devices");
        return _script->devices;
    }
    void setOutputDevice(const QString &name) override { _script->calls << QStringLiteral("device ") + name; }
    void setVolumePercent(double percent) override
    {
        _script->calls << QStringLiteral("volume %1").arg(percent, 0, 'f', 1);
    }
    void open(const QString &source, bool autostart, qint64 startMs, std::optional<qint64> endMs) override
    {
        source_ = source;
        QString line = QStringLiteral("open ") + source + (autostart ? QStringLiteral(" auto") : QString());
        // The range is written only when one is set: a start of 500 with no end adds " 500..end",
        // and an end of 2000 alone adds " 0..2000".
        if (startMs > 0 || endMs)
            line += QStringLiteral(" %1..%2").arg(startMs).arg(endMs ? QString::number(*endMs) : QStringLiteral("end"));
        _script->calls << line;
        // An autostarted open leaves two lines, the "open" line and then "play".
        if (autostart)
            play();
    }
    void play() override
    {
        _script->calls << QStringLiteral("play");
        setPlaying(true);
    }
    void seek(qint64 positionMs) override { _script->calls << QStringLiteral("seek %1").arg(positionMs); }
    void stop() override
    {
        _script->calls << QStringLiteral("stop");
        setPlaying(false);
    }
    bool isPlaying() const override { return _playing; }

    // Test side.
    void finish()
    {
        // Playing ends before completion is announced, so a listener to completed() already finds
        // isPlaying() false.
        setPlaying(false);
        emit completed();
    }
    void fail(const QString &message) { emit errorOccurred(message); }
    QString source_;

private:
    void setPlaying(bool playing)
    {
        // Signals only real changes: stopping an idle player is recorded but emits nothing.
        if (playing == _playing)
            return;
        _playing = playing;
        emit playingChanged(playing);
    }

    std::shared_ptr<SoundboardPlayerScript> _script;
    bool _playing = false;
};

inline SoundboardPlayerFactory scriptedSoundboardPlayers(const std::shared_ptr<SoundboardPlayerScript> &script)
{
    // The lambda holds its own share of the script, so the factory may outlive the caller's
    // pointer.
    return [script] { return std::make_unique<ScriptedSoundboardPlayer>(script); };
}
