/*
 * Shows the screen shares of a call, either beside a column of participant tiles or alone in a
 * full-screen view. The layout gets its state through setTiles: it sends the selected share to the
 * view, makes one chip per share when there are at least two, and keeps one cell per participant.
 * Clicking a chip runs select, which swaps the tile in the view and rebuilds the chips. Both views
 * make their own stream renderer and place caption and button over it by hand. The full-screen
 * view takes its tile once and hides its controls after a while without mouse movement.
 */
#include "presentation/widgets/calls/screen_share_layout.h"

#include "presentation/services/network_image_cache.h"

#include "core/time/clock.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/calls/soundboard_burst_overlay.h"
#include "presentation/widgets/ui_kit/app_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a circle: 6 pixels of padding on each side give a side of size + 12, and the radius is
// half of that. An icon of 20 gives a 32 pixel button with radius 16.
QToolButton *shareRoundIconButton(const QString &icon, int size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(appIcon(icon, size, Qt::white, parent->devicePixelRatioF()));
    button->setIconSize(QSize(size, size));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0,0,0,138); border: none; border-radius: %1px; padding: 6px; }")
            .arg(size / 2 + 6));
    button->setFixedSize(size + 12, size + 12);
    return button;
}

// An iconSize of 14 picks the small look, with radius 6 and padding 6 and 10; other sizes get
// radius 8 and padding 8 and 12. The label is put in no layout, so it has to size itself.
QLabel *shareCaptionLabel(const QString &text, int iconSize, int gap, int textSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QStringLiteral("color: white; font-size: %1px; background: rgba(0,0,0,138);"
                                        " border-radius: %2px; padding: %3px %4px;")
                             .arg(textSize)
                             .arg(iconSize == 14 ? 6 : 8)
                             .arg(iconSize == 14 ? 6 : 8)
                             .arg(iconSize == 14 ? 10 : 12));
    Q_UNUSED(gap);
    // The label reads rich text, so a display name must be escaped, or an angle bracket in it
    // would act as markup.
    label->setText(text.toHtmlEscaped());
    label->adjustSize();
    return label;
}

} // namespace

// ---------------------------------------------------------------------------
// ScreenShareView

ScreenShareView::ScreenShareView(ScreenShareTileData tile, std::function<void()> onFullScreen, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("screenShareView"));
    _paused = new QWidget(this);
    auto *column = new QVBoxLayout(_paused);
    column->addStretch(1);
    auto *icon = new QLabel(_paused);
    icon->setPixmap(appIconPixmap(
        QStringLiteral("call_screen_share"), 48, QColor::fromRgbF(1, 1, 1, 0.7), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto *text = new QLabel(QStringLiteral("Демонстрация приостановлена"), _paused);
    text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); font-size: 14px; background: transparent;"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    _label = shareCaptionLabel(QString(), 14, 6, 12, this);
    _fullScreen = shareRoundIconButton(QStringLiteral("call_fullscreen"), 20, this);
    _fullScreen->setObjectName(QStringLiteral("screenShareFullscreenButton"));
    connect(_fullScreen, &QToolButton::clicked, this, [onFullScreen] {
        if (onFullScreen)
            onFullScreen();
    });
    // Comes last, because setTile uses the panel, the label and the button made above.
    setTile(tile);
}

QString ScreenShareView::caption(const ScreenShareTileData &tile)
{
    return tile.isLocal ? QStringLiteral("Вы демонстрируете экран")
                        : tile.displayName + QStringLiteral(" демонстрирует экран");
}

void ScreenShareView::setTile(const ScreenShareTileData &tile)
{
    const bool first = !_video && !_paused->isVisible() && _tile.displayName.isEmpty();
    _tile = tile;
    // An existing renderer is kept and given the new stream, which it ignores if it is the one it
    // already has.
    if (tile.stream) {
        if (!_video) {
            _video = new RtcStreamRenderer(tile.stream, false, RtcStreamRenderer::Fit::contain, 0, nullptr, this);
            _video->show();
        } else {
            _video->setStream(tile.stream);
        }
        _paused->hide();
    } else {
        // _video is null before the delete starts, so place() finds no renderer to move.
        delete std::exchange(_video, nullptr);
        _paused->show();
    }
    Q_UNUSED(first);
    _label->setText(caption(tile).toHtmlEscaped());
    _label->adjustSize();
    // A renderer made just now lies on top of its siblings, so caption and button have to be
    // raised above it.
    _label->raise();
    _fullScreen->raise();
    place();
}

void ScreenShareView::place()
{
    if (_video)
        _video->setGeometry(rect());
    _paused->setGeometry(rect());
    // Caption at the bottom left, button at the top right, each 8 pixels in. A view 400 wide puts
    // the 32 pixel button at x = 360.
    _label->move(8, height() - 8 - _label->height());
    _fullScreen->move(width() - 8 - _fullScreen->width(), 8);
}

void ScreenShareView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ScreenShareView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

// ---------------------------------------------------------------------------
// ScreenShareLayout

ScreenShareLayout::ScreenShareLayout(std::function<void()> onFullScreen, TileTapAction onTap, QWidget *parent)
    : QWidget(parent)
    , _onFullScreen(std::move(onFullScreen))
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("screenShareLayout"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _chips = new QWidget(this);
    _chips->setObjectName(QStringLiteral("screenShareChips"));
    _chips->setFixedHeight(36);
    _chips->setStyleSheet(QStringLiteral("background: black;"));
    _chipRow = new QHBoxLayout(_chips);
    _chipRow->setContentsMargins(8, 0, 8, 0);
    _chipRow->setSpacing(4);
    outer->addWidget(_chips);
    _chips->hide();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Starts with an empty tile, so the view is in its paused state until setTiles brings a share.
    _view = new ScreenShareView(ScreenShareTileData {}, [this] {
        if (_onFullScreen)
            _onFullScreen();
    }, this);
    row->addWidget(_view, 1);
    _columnScroll = new QScrollArea(this);
    _columnScroll->setFixedWidth(kColumnWidth);
    _columnScroll->setFrameShape(QFrame::NoFrame);
    _columnScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _columnScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: black; }"));
    _column = new QWidget;
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(4, 4, 4, 4);
    _columnLayout->setSpacing(4);
    // The stretch at the end keeps the cells at the top of the column.
    _columnLayout->addStretch(1);
    _columnScroll->setWidget(_column);
    _columnScroll->setWidgetResizable(true);
    row->addWidget(_columnScroll);
    outer->addLayout(row, 1);
}

void ScreenShareLayout::select(int index)
{
    if (index < 0 || index >= _shares.size() || index == _selected)
        return;
    _selected = index;
    _view->setTile(_shares[_selected]);
    rebuildChips();
}

void ScreenShareLayout::setTiles(
    const QList<ScreenShareTileData> &shares, const QList<ParticipantTileData> &participants, const BurstsByUser &bursts)
{
    // Streams are compared by pointer. If the shares are equal, the view and chips are left alone,
    // so a call that only brings new participants does not disturb the video.
    const bool sharesChanged = shares.size() != _shares.size()
        || !std::equal(shares.begin(), shares.end(), _shares.begin(), [](const auto &a, const auto &b) {
               return a.displayName == b.displayName && a.stream == b.stream && a.isLocal == b.isLocal;
           });
    _shares = shares;
    // The selection is a position: with the second of two shares selected, losing one brings it
    // back to 0.
    if (_selected >= _shares.size())
        _selected = 0;
    if (sharesChanged) {
        if (!_shares.isEmpty())
            _view->setTile(_shares[_selected]);
        rebuildChips();
    }
    // Has to come before the loop, which relies on _tiles and _overlays having the same order and
    // length.
    rebuildColumn(participants);
    for (int i = 0; i < _tiles.size(); ++i)
        _overlays[i]->setBursts(bursts.value(_tiles[i]->data().userId));
}

void ScreenShareLayout::rebuildChips()
{
    qDeleteAll(_chipButtons);
    _chipButtons.clear();
    // Clears what is left in the row, such as the stretch from the last run.
    while (QLayoutItem *item = _chipRow->takeAt(0))
        delete item;
    _chips->setVisible(_shares.size() >= 2);
    if (_shares.size() < 2)
        return;
    for (int i = 0; i < _shares.size(); ++i) {
        const bool selected = i == _selected;
        auto *chip = new QPushButton(
            _shares[i].isLocal ? QStringLiteral("Ваш экран") : _shares[i].displayName, _chips);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; color: %1; background: %2; border: none;"
                                           " border-radius: 14px; padding: 4px 12px; }")
                                .arg(selected ? QStringLiteral("white") : QStringLiteral("rgba(255,255,255,179)"),
                                    selected ? QStringLiteral("#1A7F87") : QStringLiteral("rgba(255,255,255,61)")));
        // The index stays right because a change of the shares rebuilds all the chips.
        connect(chip, &QPushButton::clicked, this, [this, i] { select(i); });
        _chipRow->addWidget(chip);
        _chipButtons << chip;
    }
    _chipRow->addStretch(1);
}

void ScreenShareLayout::setImages(NetworkImageCache *images)
{
    // Remembered for tiles that rebuildColumn makes later.
    _images = images;
    for (ParticipantTile *tile : std::as_const(_tiles))
        tile->setImages(images);
}

void ScreenShareLayout::rebuildColumn(const QList<ParticipantTileData> &participants)
{
    QStringList keys;
    for (const ParticipantTileData &tile : participants)
        keys << tile.userId;
    // Same people in the same order: only the data changes, and no widget is moved.
    if (keys == _keys) {
        for (int i = 0; i < participants.size(); ++i)
            _tiles[i]->setData(participants[i]);
        return;
    }
    QHash<QString, QWidget *> cells;
    // Pairs old cells with the old _keys, so it must run before _keys is replaced below. Going
    // from a, b to b, c keeps b's cell, makes one for c and deletes a's.
    for (int i = 0; i < _tiles.size(); ++i)
        cells.insert(_keys[i], _tiles[i]->parentWidget());
    _tiles.clear();
    _overlays.clear();
    _keys = keys;
    while (QLayoutItem *item = _columnLayout->takeAt(0)) {
        // Taking an item from the layout does not delete its widget. The cell loses its parent
        // here and is held only by cells until it is adopted again or deleted at the end.
        if (item->widget())
            item->widget()->setParent(nullptr);
        delete item;
    }
    const int cellWidth = kColumnWidth - 8;
    for (const ParticipantTileData &record : participants) {
        QWidget *cell = cells.take(record.userId);
        ParticipantTile *tile = nullptr;
        SoundboardBurstOverlay *overlay = nullptr;
        if (cell) {
            tile = cell->findChild<ParticipantTile *>();
            overlay = cell->findChild<SoundboardBurstOverlay *>();
            tile->setData(record);
        } else {
            cell = new QWidget;
            cell->setFixedSize(cellWidth, int(cellWidth / 1.2));
            tile = new ParticipantTile(record, false, _onTap, cell);
            tile->setImages(_images);
            // Made after the tile, so it is stacked above it.
            overlay = new SoundboardBurstOverlay(cell);
            tile->setGeometry(cell->rect());
            overlay->setGeometry(cell->rect());
        }
        cell->setParent(_column);
        _columnLayout->addWidget(cell);
        // setParent hides a widget, so a reused cell has to be shown again.
        cell->show();
        _tiles << tile;
        _overlays << overlay;
    }
    _columnLayout->addStretch(1);
    // What was not taken belongs to people who left; their tiles and overlays are deleted with the
    // cells.
    qDeleteAll(cells);
}

// ---------------------------------------------------------------------------
// ScreenShareFullscreenView

ScreenShareFullscreenView::ScreenShareFullscreenView(
    ScreenShareTileData tile, std::function<void()> onExit, QWidget *parent)
    : QWidget(parent)
    , _tile(std::move(tile))
    , _onExit(std::move(onExit))
{
    // Without tracking, moves would arrive only while a mouse button is held.
    setMouseTracking(true);
    if (_tile.stream) {
        _video = new RtcStreamRenderer(_tile.stream, false, RtcStreamRenderer::Fit::contain, 0, nullptr, this);
        _video->setMouseTracking(true);
        // The video covers the whole view; letting mouse events through brings moves over it to
        // event() here.
        _video->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _exit = shareRoundIconButton(QStringLiteral("call_fullscreen_exit"), 28, this);
    _exit->setObjectName(QStringLiteral("screenShareExitFullscreen"));
    connect(_exit, &QToolButton::clicked, this, [this] {
        if (_onExit)
            _onExit();
    });
    _label = shareCaptionLabel(ScreenShareView::caption(_tile), 16, 8, 14, this);
    _hideTimer = new Timer(this);
    _hideTimer->setSingleShot(true);
    connect(_hideTimer, &Timer::timeout, this, [this] { setControlsVisible(false); });
    startHideTimer();
}

void ScreenShareFullscreenView::startHideTimer()
{
    // Each restart gives the full delay again, so the controls stay while the mouse keeps moving.
    _hideTimer->stop();
    _hideTimer->start(kHideMs);
}

void ScreenShareFullscreenView::showControls()
{
    setControlsVisible(true);
    startHideTimer();
}

void ScreenShareFullscreenView::setControlsVisible(bool visible)
{
    _controlsVisible = visible;
    _exit->setVisible(visible);
    _label->setVisible(visible);
}

bool ScreenShareFullscreenView::event(QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove)
        showControls();
    // The event still goes on to QWidget, so its normal handling is kept.
    return QWidget::event(event);
}

void ScreenShareFullscreenView::place()
{
    if (_video)
        _video->setGeometry(rect());
    _exit->move(width() - 8 - _exit->width(), 8);
    _label->move(16, height() - 16 - _label->height());
    _exit->raise();
    _label->raise();
}

void ScreenShareFullscreenView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ScreenShareFullscreenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Without a stream no renderer exists, so the icon is drawn here, 64 pixels wide and moved by
    // half of that to the centre.
    if (!_video) {
        const QPixmap icon = appIconPixmap(
            QStringLiteral("call_screen_share"), 64, QColor::fromRgbF(1, 1, 1, 0.7), devicePixelRatioF());
        painter.drawPixmap(rect().center() - QPoint(32, 32), icon);
    }
}

#include "moc_screen_share_layout.cpp"
