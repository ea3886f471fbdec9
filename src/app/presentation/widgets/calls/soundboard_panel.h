#pragma once

#include "domain/entities/soundboard_sound.h"

#include <QAbstractButton>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QGridLayout;
class SoundboardProvider;

// One sound of the panel: its emoji and name; a tap plays it unless disabled.
class SoundboardSoundTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SoundboardSoundTile(QWidget *parent = nullptr);

    void setSound(const SoundboardSound &sound, bool disabled, const QString &reason);
    const SoundboardSound &sound() const { return _sound; }
    bool isPlayDisabled() const { return _disabled; }

    // The name under the emoji: at most two lines that each fit `width`, broken
    // between words; the font steps down (not below 7 pt) until the longest
    // word fits, and only then is a line cut with "…".
    struct NameLayout
    {
        QFont font;
        QStringList lines;
    };
    static NameLayout layoutName(const QString &name, QFont font, int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SoundboardSound _sound;
    bool _disabled = false;
};

// A full-width light box with an icon and a short text.
class SoundboardInlineHint : public QWidget
{
    Q_OBJECT
public:
    SoundboardInlineHint(const QString &icon, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    QLabel *_icon = nullptr;
    QLabel *_text = nullptr;
};

// The sounds of the call: a header with stop, mute, close and the volume, and
// a body that follows the state holder's status.
class SoundboardPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SoundboardPanel(SoundboardProvider *soundboard, QWidget *parent = nullptr);

    // The body's current state: "loading", "grid", "empty", "error", "unavailable".
    QString bodyState() const { return _bodyState; }
    QList<SoundboardSoundTile *> tiles() const { return _tiles; }
    QStringList hints() const;

signals:
    void closeRequested();

private:
    void refresh();
    void showBody(const QString &state);
    QWidget *centeredState(const QString &icon, const QString &title, const QString &message, bool retry);
    void refreshGrid();

    QPointer<SoundboardProvider> _soundboard;
    QToolButton *_stop = nullptr;
    QToolButton *_mute = nullptr;
    QSlider *_volume = nullptr;
    QLabel *_volumeText = nullptr;
    SoundboardInlineHint *_outputHint = nullptr;
    QVBoxLayout *_body = nullptr;
    QWidget *_bodyContent = nullptr;
    QString _bodyState;
    QString _bodyKey;
    SoundboardInlineHint *_lockHint = nullptr;
    SoundboardInlineHint *_busyHint = nullptr;
    SoundboardInlineHint *_cooldownHint = nullptr;
    QList<SoundboardSoundTile *> _tiles;
};

// Opens the panel over the window of `anchor` and completes when it closes.
QCoro::Task<> showSoundboardPanel(QWidget *anchor, SoundboardProvider *soundboard);
