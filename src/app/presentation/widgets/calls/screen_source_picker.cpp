/*
 * Lets the user pick a screen or window to share and returns the choice from a coroutine. Opening
 * the dialog starts one load of the source list; after that a timer asks the capturer to refresh,
 * and its signals add, remove or repaint sources. The two source lists, the selection and the
 * loading and error state live in the dialog, and rebuild() derives the visible page from them, so
 * state must be changed before it is called. Thumbnails bypass rebuild() and go straight to their
 * tile. Closing the dialog stops the timer and cuts the capturer's signals.
 */
#include "presentation/widgets/calls/screen_source_picker.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/widgets/calls/call_dialog_card.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"
#include "theme/theme_style_sheet.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPickerPadding = 16;
constexpr int kPickerGap = 12;
constexpr int kPickerRadius = 16;
constexpr int kSourceTileRadius = 8;
constexpr int kSourceLabelHeight = 24;
constexpr QRgb kSourceTileBorder = 0xFFD0D3D8;
// Width left for tiles and the gaps between them: 640 - 2 * 16 - 12 = 596.
constexpr int kPickerGridWidth = ScreenSourcePickerDialog::kWidth - 2 * kPickerPadding - 12;

// Indexes into _body, so the order must match the order in which the constructor adds its pages.
enum PickerBodyPage { pickerLoadingPage, pickerErrorPage, pickerTabsPage };

QLabel *pickerCentredText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("pickerCentredText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    return label;
}

} // namespace

// ScreenSourceTile

ScreenSourceTile::ScreenSourceTile(DesktopCaptureSource source, QWidget *parent)
    : QWidget(parent)
    , _source(std::move(source))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_source.name);
    repaintOnThemeChange(this);
}

void ScreenSourceTile::setSelected(bool selected)
{
    // select() calls this on each tile, so the early return limits repainting to the tiles whose
    // state really changes.
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

// Updates the tile's own copy of the source; the dialog's lists hold separate copies, which
// onThumbnail() updates itself.
void ScreenSourceTile::setThumbnail(const QImage &thumbnail, int revision)
{
    _source.thumbnail = thumbnail;
    _revision = revision;
    update();
}

void ScreenSourceTile::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel selection pen is centred on this edge, so a 1-pixel inset keeps its outer half
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A margin of 4 on each side, with the label height taken off the bottom. A 190 x 142 tile has
    // a 188 x 140 box and a 180 x 108 picture.
    const QRectF picture(box.left() + 4, box.top() + 4, box.width() - 8, box.height() - 8 - kSourceLabelHeight);
    QPainterPath clip;
    clip.addRoundedRect(picture, kSourceTileRadius - 2, kSourceTileRadius - 2);
    // Saved so that the rounded clip ends with the picture; otherwise it would also cut off the
    // name and the border.
    p.save();
    p.setClipPath(clip);
    if (!_source.thumbnail.isNull()) {
        // Cropped to fill, without smoothing: thumbnails change every few seconds.
        const QSizeF image = _source.thumbnail.size();
        // The larger ratio makes the image cover the picture in both directions. A 240 x 160 image
        // in a 180 x 108 picture gives max(0.75, 0.675) = 0.75, so a 240 x 144 part is drawn, with
        // 8 rows dropped at the top and 8 at the bottom.
        const qreal scale = qMax(picture.width() / image.width(), picture.height() / image.height());
        const QSizeF cut(picture.width() / scale, picture.height() / scale);
        const QRectF from(
            (image.width() - cut.width()) / 2, (image.height() - cut.height()) / 2, cut.width(), cut.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(picture, _source.thumbnail, from);
    } else {
        p.fillRect(picture, theme.isDark() ? theme.colorScheme.surfaceContainerHighest : QColor::fromRgba(0xFFEEF0F3));
        const int icon = 32;
        p.drawPixmap(QPointF(picture.center().x() - icon / 2.0, picture.center().y() - icon / 2.0),
            appIconPixmap(QStringLiteral("call_sheet_desktop_window"), icon, theme.colorScheme.onSurfaceVariant,
                devicePixelRatioF()));
    }
    p.restore();
    p.setFont(appFont(13));
    p.setPen(theme.colorScheme.onSurface);
    // The picture ends 28 above the bottom of the box, so this band starts 26 above it and ends 2
    // above it, clear of the border.
    const QRectF label(box.left() + 6, picture.bottom() + 2, box.width() - 12, kSourceLabelHeight);
    p.drawText(
        label, Qt::AlignCenter, QFontMetrics(p.font()).elidedText(_source.name, Qt::ElideRight, int(label.width())));
    p.setBrush(Qt::NoBrush);
    if (_selected)
        p.setPen(QPen(theme.colorScheme.primary, 2));
    else
        p.setPen(QPen(QColor::fromRgba(kSourceTileBorder), 1));
    p.drawRoundedRect(box, kSourceTileRadius, kSourceTileRadius);
}

void ScreenSourceTile::mousePressEvent(QMouseEvent *event)
{
    // Emitted on press, not release. A double click therefore sends tapped() first and
    // doubleTapped() after it.
    if (event->button() == Qt::LeftButton)
        emit tapped();
}

void ScreenSourceTile::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler is not called: QWidget's default would treat the second click as another
    // press and emit tapped() again.
    if (event->button() == Qt::LeftButton)
        emit doubleTapped();
}

// ScreenSourcePickerDialog

ScreenSourcePickerDialog::ScreenSourcePickerDialog(DesktopCapturer *capturer)
    : _capturer(capturer)
{
    setObjectName(QStringLiteral("screenSourcePicker"));
    setFixedSize(kWidth, kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kPickerPadding + 4, kPickerPadding, kPickerPadding, 8);
    auto *title = new QLabel(QStringLiteral("Демонстрация экрана"), this);
    title->setFont(appFont(18, QFont::DemiBold));
    header->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("pickerClose"));
    close->setAutoRaise(true);
    close->setIcon(
        appIcon(QStringLiteral("close"), 20, appTheme(this).colorScheme.onSurfaceVariant, devicePixelRatioF()));
    close->setToolTip(QStringLiteral("Закрыть"));
    connect(close, &QToolButton::clicked, this, [this] { done(Rejected); });
    header->addWidget(close);
    column->addLayout(header);

    _tabs = new QTabBar(this);
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    // The titles stay empty here because rebuild() writes them with the current counts; both tabs
    // must exist before it runs.
    _tabs->addTab(QString());
    _tabs->addTab(QString());
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(kPickerPadding, 0, kPickerPadding, 0);
    tabRow->addWidget(_tabs);
    tabRow->addStretch(1);
    column->addLayout(tabRow);
    column->addWidget(callSheetDivider(this));

    _body = new QStackedWidget(this);
    auto *loading = new QWidget(_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new Spinner(loading);
    spinner->setDiameter(32);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(loading);
    // rebuild() casts this page to QLabel to set the error text, so it has to stay a plain label.
    _body->addWidget(pickerCentredText(QString(), _body));
    auto *pages = new QStackedWidget(_body);
    _body->addWidget(pages);
    // Tab index and page index are the same number: 0 for screens, 1 for windows. rebuild() must
    // add the pages in that order.
    connect(_tabs, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
    column->addWidget(_body, 1);
    column->addWidget(callSheetDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(kPickerPadding, 10, kPickerPadding, 12);
    footer->addStretch(1);
    _cancel = new AppButton(QStringLiteral("Отмена"), AppButton::Variant::text, this);
    _share = new AppButton(QStringLiteral("Поделиться"), AppButton::Variant::filled, this);
    connect(_cancel, &QPushButton::clicked, this, [this] { done(Rejected); });
    connect(_share, &QPushButton::clicked, this, &ScreenSourcePickerDialog::confirm);
    footer->addWidget(_cancel);
    footer->addWidget(_share);
    column->addLayout(footer);

    // The state is only recorded here; refreshTick() reads it to decide whether to refresh. The
    // handle is kept so that the connection can be cut as soon as the dialog finishes.
    _lifecycle = connect(qApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { _applicationState = state; });
    _refresh = new Timer(this);
    _refresh->setInterval(kRefreshMs);
    connect(_refresh, &Timer::timeout, this, &ScreenSourcePickerDialog::refreshTick);
    // A finished dialog may live on for a while, so the timer and the subscriptions are ended here
    // and not left to the destructor.
    connect(this, &ModalPopup::finished, this, [this] {
        disconnect(_lifecycle);
        _refresh->stop();
        for (const QMetaObject::Connection &c : std::as_const(_subscriptions))
            disconnect(c);
        _subscriptions.clear();
        _revisions.clear();
    });
    repaintOnThemeChange(this);
    // _loading is still true, so this shows the spinner, zero counts in the tabs and a disabled
    // share button.
    rebuild();
}

ScreenSourcePickerDialog::~ScreenSourcePickerDialog()
{
    // Covers a dialog destroyed without finishing; disconnecting a handle that was already cut
    // does nothing.
    disconnect(_lifecycle);
}

QSize ScreenSourcePickerDialog::thumbnailSize(qreal devicePixelRatio)
{
    // A ratio of zero or less counts as 1. A ratio of 1.5 gives 360 x 240.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return QSize(qRound(240 * ratio), qRound(160 * ratio));
}

QRect ScreenSourcePickerDialog::placement(const QRect &area) const
{
    // Centres the dialog in the area: 1000 x 700 at the origin puts it at (180, 100). A smaller
    // area gives negative offsets, so the dialog sticks out equally on both sides.
    return QRect(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2, kWidth, kHeight);
}

void ScreenSourcePickerDialog::paintEvent(QPaintEvent *)
{
    paintCallSheetGround(this, kPickerRadius);
}

void ScreenSourcePickerDialog::opened()
{
    // The list is loaded once per dialog, even if this hook runs again. Loading starts here and
    // not in the constructor because loadSources() drops its result when the dialog is not open.
    if (_started)
        return;
    _started = true;
    launchTask(this, loadSources(), "screen sources");
}

QCoro::Task<> ScreenSourcePickerDialog::loadSources()
{
    // The dialog can be destroyed while the coroutine waits, so self must be tested after the wait
    // before any member is touched.
    QPointer<ScreenSourcePickerDialog> self(this);
    try {
        // Thrown so that a missing capturer ends in the same handler, and the same error page, as
        // a failed listing.
        if (!_capturer)
            throw std::runtime_error("no capturer");
        const QSize size = thumbnailSize(devicePixelRatioF());
        const QList<DesktopSourceKind> kinds { DesktopSourceKind::screen, DesktopSourceKind::window };
        const QList<DesktopCaptureSource> sources = co_await _capturer->getSources(kinds, size);
        // The order matters: isShown() reads the dialog, so it may run only once self is known to
        // be alive.
        if (!self || !isShown())
            co_return;
        // Returns before the subscriptions and the timer start, so the message stays until the
        // dialog is closed.
        if (sources.isEmpty()) {
            _loading = false;
            _errorText = kNoSourcesText;
            rebuild();
            co_return;
        }
        // Anything that is not a screen goes to the windows tab. Each id also gets a revision
        // entry, which onThumbnail() uses to tell known sources from unknown ones.
        for (const DesktopCaptureSource &source : sources) {
            (source.kind == DesktopSourceKind::screen ? _screens : _windows).append(source);
            if (!_revisions.contains(source.id))
                _revisions.insert(source.id, 0);
        }
        // Done after the lists and revisions are filled, so the handlers work on a complete
        // starting state.
        listenToChanges();
        _loading = false;
        rebuild();
        _refresh->start();
    } catch (const std::exception &) {
        // The exception may also arrive after the dialog has closed or been destroyed, so the same
        // test is needed here.
        if (!self || !isShown())
            co_return;
        _loading = false;
        _errorText = kListFailedText;
        rebuild();
    }
}

void ScreenSourcePickerDialog::listenToChanges()
{
    // The handles are collected so that finishing can cut exactly these connections.
    _subscriptions << connect(_capturer, &DesktopCapturer::sourceAdded, this, &ScreenSourcePickerDialog::onAdded);
    _subscriptions << connect(_capturer, &DesktopCapturer::sourceRemoved, this, &ScreenSourcePickerDialog::onRemoved);
    _subscriptions << connect(
        _capturer, &DesktopCapturer::thumbnailChanged, this, &ScreenSourcePickerDialog::onThumbnail);
}

void ScreenSourcePickerDialog::refreshTick()
{
    // The timer keeps running in the background and only the work is skipped, so refreshing
    // resumes at the first tick after the application becomes active.
    if (!isShown() || !_capturer || _applicationState != Qt::ApplicationActive)
        return;
    // A failed refresh is left for the next tick.
    launchTask(
        this,
        [](QPointer<DesktopCapturer> capturer) -> QCoro::Task<> {
            // The capturer comes in as a parameter because the coroutine keeps its parameters,
            // whereas captures would vanish with the temporary lambda at the first suspension.
            // Changes reach the dialog through the capturer's signals, not through this task.
            const QList<DesktopSourceKind> kinds { DesktopSourceKind::screen, DesktopSourceKind::window };
            try {
                if (capturer)
                    co_await capturer->updateSources(kinds);
            } catch (const std::exception &) {
            }
        }(_capturer),
        "screen sources refresh");
}

void ScreenSourcePickerDialog::onAdded(const DesktopCaptureSource &source)
{
    if (!isShown())
        return;
    if (!_revisions.contains(source.id))
        _revisions.insert(source.id, 0);
    (source.kind == DesktopSourceKind::screen ? _screens : _windows).append(source);
    // The tab counts and the grid positions change, so both pages are built anew.
    rebuild();
}

void ScreenSourcePickerDialog::onRemoved(const DesktopCaptureSource &source)
{
    if (!isShown())
        return;
    // Worked out before the selection is reset, because the notice below still depends on it.
    const bool wasSelected = _selected && _selected->id == source.id;
    // Matches the removed source itself; both lists are searched, so its kind does not matter.
    const auto other = [&](const DesktopCaptureSource &s) { return s.id == source.id; };
    _screens.removeIf(other);
    _windows.removeIf(other);
    // Must precede rebuild(), which enables the share button from _selected.
    if (wasSelected)
        _selected.reset();
    rebuild();
    // With the entry gone, a late thumbnail for this source is ignored by onThumbnail().
    _revisions.remove(source.id);
    if (wasSelected)
        SnackBarHost::of(this)->show(
            QStringLiteral("Выбранное окно «") + source.name + QStringLiteral("» было закрыто"), SnackBarKind::info,
            kClosedNoticeMs);
}

void ScreenSourcePickerDialog::onThumbnail(const DesktopCaptureSource &source)
{
    // The check also keeps operator[] below from creating an entry for an unknown id.
    if (!isShown() || !_revisions.contains(source.id))
        return;
    const int revision = ++_revisions[source.id];
    // The lists are updated as well as the tile, so the next rebuild() starts from the latest
    // picture.
    for (QList<DesktopCaptureSource> *list : { &_screens, &_windows }) {
        for (DesktopCaptureSource &s : *list) {
            if (s.id == source.id)
                s.thumbnail = source.thumbnail;
        }
    }
    // An id without a tile yields a null pointer, and so does a tile that has since been deleted.
    if (ScreenSourceTile *tile = _tiles.value(source.id))
        tile->setThumbnail(source.thumbnail, revision);
}

void ScreenSourcePickerDialog::select(const DesktopCaptureSource &source)
{
    // Stores a copy, so the choice does not depend on the tile or list entry it came from.
    _selected = source;
    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
        if (it.value())
            it.value()->setSelected(it.key() == source.id);
    }
    _share->setEnabled(true);
}

void ScreenSourcePickerDialog::confirm()
{
    if (!_selected)
        return;
    // This is the one place that sets _chosen, so closing in another way leaves it empty. It must
    // be set before done(), since the finished handler reads it.
    _chosen = _selected;
    done(Accepted);
}

QString ScreenSourcePickerDialog::emptyTextOf(int tab) const
{
    auto *pages = static_cast<QStackedWidget *>(_body->widget(pickerTabsPage));
    // Null before the first page is built or for an index out of range; the result is then an
    // empty string.
    QWidget *page = pages->widget(tab);
    if (!page || page->objectName() != QStringLiteral("pickerEmptyPage"))
        return QString();
    return page->findChild<QLabel *>()->text();
}

QWidget *ScreenSourcePickerDialog::buildGrid(const QList<DesktopCaptureSource> &sources, int columns)
{
    if (sources.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("pickerEmptyPage"));
        auto *layout = new QVBoxLayout(empty);
        layout->addWidget(pickerCentredText(QStringLiteral("Нет доступных источников"), empty));
        return empty;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(kPickerPadding, kPickerPadding, kPickerPadding, kPickerPadding);
    layout->setHorizontalSpacing(kPickerGap);
    layout->setVerticalSpacing(kPickerGap);
    // Whole pixels after the gaps are taken off: (596 - 12) / 2 = 292 for two columns and (596 -
    // 24) / 3 = 190 for three.
    const int tileWidth = (kPickerGridWidth - kPickerGap * (columns - 1)) / columns;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const DesktopCaptureSource &source = sources.at(i);
        auto *tile = new ScreenSourceTile(source, grid);
        // The same 4:3 shape as heightForWidth(), rounded down: 292 x 219 or 190 x 142.
        tile->setFixedSize(tileWidth, tileWidth * 3 / 4);
        // Tiles are new after each rebuild, so the highlight is restored by comparing ids with the
        // stored selection.
        tile->setSelected(_selected && _selected->id == source.id);
        tile->setThumbnail(source.thumbnail, _revisions.value(source.id, 0));
        // The tile is also the sender, so the connection goes when the tile does and the captured
        // pointer cannot outlive it.
        connect(tile, &ScreenSourceTile::tapped, this, [this, tile] { select(tile->source()); });
        // confirm() takes whatever is selected, so the selection has to come first.
        connect(tile, &ScreenSourceTile::doubleTapped, this, [this, tile] {
            select(tile->source());
            confirm();
        });
        _tiles.insert(source.id, tile);
        // Fills row by row: with three columns, index 4 lands in row 1, column 1.
        layout->addWidget(tile, int(i / columns), int(i % columns), Qt::AlignLeft | Qt::AlignTop);
    }
    // Rounding up gives the first row below the tiles, and that empty row takes the spare height
    // so the tiles stay at the top. Five sources in three columns fill rows 0 and 1, and row 2
    // stretches.
    layout->setRowStretch(int((sources.size() + columns - 1) / columns), 1);
    layout->setColumnStretch(columns, 1);
    scroll->setWidget(grid);
    return scroll;
}

void ScreenSourcePickerDialog::rebuild()
{
    _tabs->setTabText(0, QStringLiteral("Экраны (%1)").arg(_screens.size()));
    _tabs->setTabText(1, QStringLiteral("Окна (%1)").arg(_windows.size()));
    _share->setEnabled(_selected.has_value());
    // Loading wins over an error, and an error wins over the tabs; the early returns leave the
    // existing grid pages untouched.
    if (_loading) {
        _body->setCurrentIndex(pickerLoadingPage);
        return;
    }
    if (!_errorText.isEmpty()) {
        static_cast<QLabel *>(_body->widget(pickerErrorPage))->setText(_errorText);
        _body->setCurrentIndex(pickerErrorPage);
        return;
    }
    auto *pages = static_cast<QStackedWidget *>(_body->widget(pickerTabsPage));
    // Cleared before buildGrid() fills it again, so no entry is left for a source that has gone.
    _tiles.clear();
    for (QWidget *old : std::as_const(_pages)) {
        // removeWidget() does not delete the page. Deletion waits for the event loop, so a tile
        // whose handler is still on the stack is not destroyed under it.
        pages->removeWidget(old);
        old->deleteLater();
    }
    _pages = { buildGrid(_screens, 2), buildGrid(_windows, 3) };
    for (QWidget *page : std::as_const(_pages))
        pages->addWidget(page);
    // Replacing the pages loses the inner stack's index, so it is set again from the tab bar,
    // which kept the user's tab.
    pages->setCurrentIndex(_tabs->currentIndex());
    _body->setCurrentIndex(pickerTabsPage);
}

QCoro::Task<std::optional<DesktopCaptureSource>> showScreenSourcePicker(QWidget *context, DesktopCapturer *capturer)
{
    auto *dialog = new ScreenSourcePickerDialog(capturer);
    // Shared between this coroutine and the handler, so the answer can be read after the wait
    // without touching the dialog, which may be gone by then.
    auto chosen = std::make_shared<std::optional<DesktopCaptureSource>>();
    // Connected before open(), so the result is copied however early the dialog finishes.
    QObject::connect(dialog, &ModalPopup::finished, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    dialog->open(context);
    auto closed = dialog->result();
    co_await closed;
    const std::optional<DesktopCaptureSource> answer = *chosen;
    co_return answer;
}

QCoro::Task<std::optional<QString>> pickScreenSourceId(QWidget *context, QPointer<DesktopCapturer> capturer)
{
    // A null capturer still opens the picker, which then shows the text for a failed listing.
    const std::optional<DesktopCaptureSource> source = co_await showScreenSourcePicker(context, capturer);
    if (!source)
        co_return std::nullopt;
    const QString id = source->id;
    co_return id;
}

#include "moc_screen_source_picker.cpp"
