/*
 * Declares the widgets that present screen shares in a call: a large view of one share, a layout
 * that sets that view beside participant tiles, and a page that shows one share alone. The layout
 * is fed whole lists through setTiles and keeps the shares together with the index of the chosen
 * one, from which its chips and view are filled. Leaving or entering full screen is handed back to
 * the owner through callbacks.
 */
#pragma once

#include "presentation/widgets/calls/participant_tiles.h"

#include <QWidget>

#include <functional>

// Pointers are all this header needs of these types; a source that calls into them must include
// their own headers.
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RtcStreamRenderer;
class Timer;

// One shared screen, large: its video (whole screen visible) or "paused",
// who shares it, and the full-screen control.
class ScreenShareView : public QWidget
{
    Q_OBJECT
public:
    ScreenShareView(ScreenShareTileData tile, std::function<void()> onFullScreen, QWidget *parent = nullptr);

    static QString caption(const ScreenShareTileData &tile);

    void setTile(const ScreenShareTileData &tile);
    RtcStreamRenderer *video() const { return _video; }
    QWidget *pausedNote() const { return _paused; }
    QLabel *label() const { return _label; }
    QToolButton *fullScreenButton() const { return _fullScreen; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    ScreenShareTileData _tile;
    RtcStreamRenderer *_video = nullptr;
    QWidget *_paused = nullptr;
    QLabel *_label = nullptr;
    QToolButton *_fullScreen = nullptr;
};

// While someone shares a screen: the chosen share large, the participants in
// a 180-wide column beside it, and chips to choose among several shares.
class ScreenShareLayout : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 180;

    ScreenShareLayout(std::function<void()> onFullScreen, TileTapAction onTap, QWidget *parent = nullptr);

    void setTiles(const QList<ScreenShareTileData> &shares, const QList<ParticipantTileData> &participants,
        const BurstsByUser &bursts);
    // Avatar pictures for the participants' tiles.
    void setImages(NetworkImageCache *images);
    int selectedIndex() const { return _selected; }
    void select(int index);
    QWidget *chipStrip() const { return _chips; }
    // The list is a copy, but its pointers are the layout's live buttons, so do not keep them
    // across a rebuild.
    QList<QPushButton *> chips() const { return _chipButtons; }
    ScreenShareView *view() const { return _view; }
    QList<ParticipantTile *> tiles() const { return _tiles; }

private:
    void rebuildChips();
    void rebuildColumn(const QList<ParticipantTileData> &participants);

    std::function<void()> _onFullScreen;
    TileTapAction _onTap;
    // Not owned: the pointer turns null by itself when the cache is destroyed, so check it before
    // use.
    QPointer<NetworkImageCache> _images;
    QList<ScreenShareTileData> _shares;
    // A position, not an identity: it means something only against the current list of shares.
    int _selected = 0;
    QWidget *_chips = nullptr;
    QHBoxLayout *_chipRow = nullptr;
    QList<QPushButton *> _chipButtons;
    ScreenShareView *_view = nullptr;
    QScrollArea *_columnScroll = nullptr;
    QWidget *_column = nullptr;
    QVBoxLayout *_columnLayout = nullptr;
    QStringList _keys;
    QList<ParticipantTile *> _tiles;
    QList<SoundboardBurstOverlay *> _overlays;
};

// One share on a page of its own; its controls hide 3 s after the pointer
// last moved.
class ScreenShareFullscreenView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kHideMs = 3000;

    ScreenShareFullscreenView(ScreenShareTileData tile, std::function<void()> onExit, QWidget *parent = nullptr);

    bool controlsVisible() const { return _controlsVisible; }
    QToolButton *exitButton() const { return _exit; }
    QLabel *label() const { return _label; }

protected:
    // Qt passes each event through here before handlers such as paintEvent, so whatever is not
    // handled must go on to QWidget::event or painting and resizing stop.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startHideTimer();
    void showControls();
    void setControlsVisible(bool visible);
    void place();

    ScreenShareTileData _tile;
    std::function<void()> _onExit;
    // True from the start, so the controls show before the pointer has moved at all.
    bool _controlsVisible = true;
    Timer *_hideTimer = nullptr;
    RtcStreamRenderer *_video = nullptr;
    QToolButton *_exit = nullptr;
    QLabel *_label = nullptr;
};
