/*
 * Shows pending attachments as a row of tiles and keeps them in step with the list passed to
 * setAttachments. Tiles are matched by local id and reused, so an update of status or progress
 * does not rebuild them. An image tile stacks its state widgets over a picture or a playing GIF
 * and decodes still pictures on a worker thread; a file tile paints itself from its attachment.
 * Controls report back through callbacks bound to the local id.
 */
#include "presentation/widgets/attachments/attachment_preview_strip.h"

#include "core/async/task_launcher.h"
#include "core/utils/file_utils.h"
#include "presentation/widgets/attachments/attachment_strip_scroller.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/attachment_tile_rules.h"
#include "presentation/widgets/attachments/looping_gif_file.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {
constexpr int kPendingRingDiameter = 24;
constexpr qreal kPendingRingStroke = 2;
constexpr int kPendingRetrySymbol = 28;
constexpr int kPendingCheckSymbol = 12;
constexpr int kPendingCheckDiameter = 18;
constexpr int kPendingCheckInset = 4;
constexpr int kPendingDecodeHeight = 160;
constexpr int kPendingFileRemoveSymbol = 12;
constexpr int kPendingFileRemoveDiameter = 20;
// The file tile's remove control reaches past the box's right edge by this.
constexpr int kPendingFileOverhang = 6;
constexpr double kPendingFileRemoveOpacity = 0.95;
constexpr int kPendingFileRetrySymbol = 18;

// Stored on each tile as an integer property; a different kind for the same id makes the strip
// build a new tile.
enum class PendingTileKind { image, gif, file };

PendingTileKind pendingTileKind(const PendingAttachment &attachment)
{
    if (!attachment.isImage())
        return PendingTileKind::file;
    return attachment_tiles::isGif(attachment.mimeType, attachment.fileName) ? PendingTileKind::gif
                                                                             : PendingTileKind::image;
}

double pendingTileWidth(const PendingAttachment &attachment)
{
    // Layout and decoding both take the width from here, so the decoded picture matches the tile's
    // proportions.
    return attachment_tiles::tileWidth(attachment_tiles::imageRatio(attachment.width, attachment.height));
}

// Decoded no larger than needed to cover `box`, keeping the picture's
// proportions; a null image when it cannot be decoded.
QImage pendingDecodeImage(const std::optional<QByteArray> &bytes, const QString &path, QSize box)
{
    // Runs on a worker thread, so it uses only its arguments and local objects, no widgets. The
    // buffer is declared before the reader because the reader points to it and must be destroyed
    // first.
    QBuffer buffer;
    QImageReader reader;
    if (bytes) {
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    // Applies the orientation stored in the picture, such as that of a rotated photo.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scales only when both sides exceed the box, so a picture is never enlarged. A format that
    // does not report its size beforehand is decoded in full.
    if (size.isValid() && size.width() > box.width() && size.height() > box.height()) {
        // The larger factor makes both sides cover the box: 3000x2000 for a 300x160 box gives
        // max(0.1, 0.08) = 0.1, so 300x200 is decoded.
        const double scale = std::max(double(box.width()) / size.width(), double(box.height()) / size.height());
        reader.setScaledSize(QSize(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale))));
    }
    return reader.read();
}

// The check mark of an uploaded picture.
class PendingUploadedMark : public QWidget
{
public:
    explicit PendingUploadedMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kPendingCheckDiameter, kPendingCheckDiameter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("uploadedMark"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(appTheme(this).colorScheme.primary);
        p.drawEllipse(QRectF(rect()));
        const QPixmap icon = appIconPixmap(
            QStringLiteral("check"), kPendingCheckSymbol, appTheme(this).colorScheme.onPrimary, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - kPendingCheckSymbol) / 2.0, (height() - kPendingCheckSymbol) / 2.0), icon);
    }
};

// Darkens the whole tile.
class PendingTileShade : public QWidget
{
public:
    explicit PendingTileShade(QWidget *parent)
        : QWidget(parent)
    {
        // The shade covers the whole tile, so it must let the mouse through to what lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        _opacity = opacity;
        // Hidden at zero, which is also how PendingImageTile::shade recognises that there is no
        // shade.
        setVisible(opacity > 0);
        update();
    }
    double opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), attachment_tiles::kCornerRadius, attachment_tiles::kCornerRadius);
        // Rounded like the picture's corners, so no dark corners stick out. An opacity of 0.4
        // gives an alpha of 102.
        p.fillPath(clip, QColor(0, 0, 0, qRound(255 * _opacity)));
    }

private:
    double _opacity = 0;
};
} // namespace

AttachmentPreviewStrip::AttachmentPreviewStrip(Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , _callbacks(std::move(callbacks))
    , _scroller(new AttachmentStripScroller(this))
{
    setObjectName(QStringLiteral("attachmentPreviewStrip"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroller);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stays hidden until setAttachments brings the first tile.
    hide();
}

QList<QWidget *> AttachmentPreviewStrip::tiles() const
{
    return _tiles;
}

void AttachmentPreviewStrip::report(const std::function<void(const QString &)> &callback, const QString &localId) const
{
    // Callbacks may be absent, in which case the tap has no effect.
    if (callback)
        callback(localId);
}

// Matches the new list against the present tiles by local id: a match of the same kind is updated
// in place, the others are created, and whatever is left in `kept` is removed. The row is then put
// into the order of the list.
void AttachmentPreviewStrip::setAttachments(const QList<PendingAttachment> &attachments)
{
    QHash<QString, QWidget *> kept;
    for (QWidget *tile : std::as_const(_tiles))
        kept.insert(tile->property("localId").toString(), tile);

    QList<QWidget *> tiles;
    for (const PendingAttachment &attachment : attachments) {
        // Taking the tile out of `kept` marks it as still in use.
        QWidget *tile = kept.take(attachment.localId);
        const int kind = int(pendingTileKind(attachment));
        if (tile && tile->property("tileKind").toInt() != kind) {
            // Put back so that the removal loop below disposes of it, while the null pointer leads
            // to a new tile. An image tile chooses between GIF and still picture only in its
            // constructor and cannot switch later.
            kept.insert(attachment.localId, tile);
            tile = nullptr;
        }
        // qobject_cast gives null for a null tile, so a new attachment falls through both casts to
        // the creation branch.
        if (auto *image = qobject_cast<PendingImageTile *>(tile)) {
            image->setAttachment(attachment);
        } else if (auto *file = qobject_cast<PendingFileTile *>(tile)) {
            file->setAttachment(attachment);
        } else {
            const QString id = attachment.localId;
            // Captures the id and not the attachment, which may be replaced many times during the
            // life of the tile.
            auto onRemove = [this, id] { report(_callbacks.onRemove, id); };
            auto onRetry = [this, id] { report(_callbacks.onRetry, id); };
            if (attachment.isImage()) {
                std::function<void()> onEdit;
                // Left empty when the strip has no edit action; the tile reads that as having no
                // edit control.
                if (_callbacks.onEdit)
                    onEdit = [this, id] { report(_callbacks.onEdit, id); };
                tile = new PendingImageTile(attachment, onRemove, onRetry, onEdit, _scroller->widget());
            } else {
                tile = new PendingFileTile(attachment, onRemove, onRetry, _scroller->widget());
            }
            // Both properties are read back at the next call: the id to find the tile, the kind to
            // decide whether it can be reused.
            tile->setProperty("localId", id);
            tile->setProperty("tileKind", kind);
        }
        tiles.append(tile);
    }
    // A tile may be the one whose control is being tapped right now.
    for (QWidget *gone : std::as_const(kept)) {
        // Taken out of the row and hidden at once, since deleteLater removes the tile only when
        // control is back in the event loop.
        _scroller->row()->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (int i = 0; i < tiles.size(); ++i) {
        // Each tile is taken out and inserted at its index, so a reordered list also reorders the
        // tiles that were kept. For a new tile, which is not in the row yet, the removal does
        // nothing.
        _scroller->row()->removeWidget(tiles[i]);
        _scroller->row()->insertWidget(i, tiles[i], 0, Qt::AlignTop);
        tiles[i]->show();
    }
    _tiles = tiles;
    setVisible(!_tiles.isEmpty());
}

// The order of creation is the stacking order, as later children lie on top. The retry control
// fills the whole tile, so the remove control has to be created after it to stay reachable on a
// failed upload.
PendingImageTile::PendingImageTile(const PendingAttachment &attachment, std::function<void()> onRemove,
    std::function<void()> onRetry, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent)
    , _attachment(attachment)
{
    setObjectName(QStringLiteral("pendingImageTile"));
    _fit = attachment_tiles::imageFit(
        pendingTileWidth(attachment), attachment_tiles::imageRatio(attachment.width, attachment.height));
    // Exactly one of _gif and _picture is set here, and it stays so for the life of the tile;
    // other methods test one pointer to know which.
    if (pendingTileKind(attachment) == PendingTileKind::gif) {
        _gif = new LoopingGifFile(attachment.path.value_or(QString()), _fit, new AttachmentPicturePlaceholder(), this);
        _gif->setCornerRadius(attachment_tiles::kCornerRadius);
    } else {
        _picture = new AttachmentPicture(_fit, this);
    }
    _shade = new PendingTileShade(this);

    _spinner = new Spinner(this);
    _spinner->setDiameter(kPendingRingDiameter);
    _spinner->setStrokeWidth(kPendingRingStroke);
    _spinner->setColor(QColor(Qt::white));
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->setFixedSize(kPendingRingDiameter, kPendingRingDiameter);
    _spinner->setObjectName(QStringLiteral("reservingSpinner"));

    _ring = new AttachmentProgressRing(kPendingRingDiameter, kPendingRingStroke, this);
    _ring->setObjectName(QStringLiteral("progressRing"));

    // Failed: the whole tile retries.
    _retry = new AttachmentRoundButton(QStringLiteral("refresh"), kPendingRetrySymbol, 0, std::move(onRetry), this);
    _retry->setCornerRadius(attachment_tiles::kCornerRadius);
    _retry->setObjectName(QStringLiteral("retryControl"));

    _uploadedMark = new PendingUploadedMark(this);

    // Without an edit action there is no edit control.
    _canEdit = static_cast<bool>(onEdit);
    // _canEdit is taken from onEdit before the move empties it. The control is created in either
    // case, so applyState can address it without a null check.
    _edit = new AttachmentRoundButton(QStringLiteral("composer_bars_pencil"), attachment_tiles::kControlSymbol,
        attachment_tiles::kControlDiameter, std::move(onEdit), this);
    _edit->setObjectName(QStringLiteral("editControl"));
    _edit->setColors(Qt::white, QColor(0, 0, 0, qRound(255 * attachment_tiles::kControlFillOpacity)));
    _edit->move(attachment_tiles::kControlInset, attachment_tiles::kControlInset);

    _remove = attachment_tiles::pictureRemoveControl(this, std::move(onRemove));

    repaintOnThemeChange(this);
    // These need every part above to exist. The decode comes last, as without a source it marks
    // the picture as failed at once.
    layoutParts();
    applyState();
    startDecode();
}

// Sizes the tile from its attachment and places each part whose position depends on that size.
// Called on creation and again only when the picture's dimensions change.
void PendingImageTile::layoutParts()
{
    const double width = pendingTileWidth(_attachment);
    setFixedSize(qRound(width), attachment_tiles::kTileHeight);
    _fit = attachment_tiles::imageFit(width, attachment_tiles::imageRatio(_attachment.width, _attachment.height));
    if (_gif) {
        _gif->setFit(_fit);
        _gif->setGeometry(rect());
    } else {
        _picture->setFit(_fit);
        _picture->setGeometry(rect());
    }
    _shade->setGeometry(rect());
    // `this->width()` is the rounded widget width; the plain `width` here is the unrounded local
    // value.
    _spinner->move((this->width() - kPendingRingDiameter) / 2, (height() - kPendingRingDiameter) / 2);
    _ring->move(_spinner->pos());
    _retry->setFixedSize(size());
    _uploadedMark->move(this->width() - kPendingCheckDiameter - kPendingCheckInset,
        height() - kPendingCheckDiameter - kPendingCheckInset);
    _remove->move(this->width() - attachment_tiles::kControlDiameter - attachment_tiles::kControlInset,
        attachment_tiles::kControlInset);
}

void PendingImageTile::setAttachment(const PendingAttachment &attachment)
{
    // Compared before _attachment is overwritten. Progress updates leave path and bytes alike, so
    // they do not start another decode.
    const bool sourceChanged = attachment.path != _attachment.path || attachment.bytes != _attachment.bytes;
    // An edited picture may come back with another size.
    const bool sizeChanged = attachment.width != _attachment.width || attachment.height != _attachment.height;
    _attachment = attachment;
    if (sizeChanged)
        layoutParts();
    applyState();
    if (sourceChanged) {
        // A GIF reloads from its path, and startDecode then returns at once; a still picture takes
        // the other way round and is only decoded.
        if (_gif)
            _gif->setPath(attachment.path.value_or(QString()));
        startDecode();
    }
}

double PendingImageTile::shade() const
{
    // isVisibleTo asks whether the shade would show if the tile did, so the answer is right even
    // while the tile itself is hidden. A failed tile gives 0, because its darkening belongs to the
    // retry control.
    return _shade->isVisibleTo(this) ? static_cast<PendingTileShade *>(_shade)->opacity() : 0.0;
}

// Derives the visibility of each overlay from the status alone, so it can be called after any
// change, in any order of statuses. Reserving shows the spinner and uploading the ring, both over
// the shade; failed shows retry, and uploaded the check mark.
void PendingImageTile::applyState()
{
    const AttachmentUploadStatus status = _attachment.status;
    const bool travelling = status == AttachmentUploadStatus::reserving || status == AttachmentUploadStatus::uploading;
    const bool failed = status == AttachmentUploadStatus::failed;
    // The failed shade is part of the retry control.
    static_cast<PendingTileShade *>(_shade)->setOpacity(travelling ? kUploadShade : 0.0);
    _spinner->setVisible(status == AttachmentUploadStatus::reserving);
    _ring->setVisible(status == AttachmentUploadStatus::uploading);
    _ring->setProgress(_attachment.progress);
    _retry->setVisible(failed);
    // The fill alpha is 255 * 0.5, rounded to 128.
    _retry->setColors(appTheme(this).colorScheme.error, QColor(0, 0, 0, qRound(255 * kFailedShade)));
    _uploadedMark->setVisible(status == AttachmentUploadStatus::uploaded);
    // A GIF cannot be edited here, and a failed tile gives its whole area to retry, apart from the
    // remove control.
    _edit->setVisible(_canEdit && !_gif && !failed);
    update();
}

void PendingImageTile::startDecode()
{
    if (!_picture)
        return;
    // Raising the number makes the result of any decode still running outdated.
    const quint64 generation = ++_decodeGeneration;
    // The box is twice the tile's width in logical pixels, which leaves detail for high-density
    // screens.
    const int boxWidth = int(2 * pendingTileWidth(_attachment));
    launchTask(this,
        decode(
            generation, _attachment.bytes, _attachment.path.value_or(QString()), QSize(boxWidth, kPendingDecodeHeight)),
        "decode preview");
}

// Takes its source by value, because _attachment may be replaced while the worker runs.
QCoro::Task<> PendingImageTile::decode(quint64 generation, std::optional<QByteArray> bytes, QString path, QSize box)
{
    QPointer<PendingImageTile> self(this);
    // With neither bytes nor a path there is nothing to read, so no worker is started.
    if (!bytes && path.isEmpty()) {
        _picture->setFailed();
        co_return;
    }
    QFuture<QImage> future = QtConcurrent::run(pendingDecodeImage, bytes, path, box);
    QImage image = co_await future;
    // The tile is checked first, as _decodeGeneration is a member. If the source was replaced
    // during decode 1, the counter is at 2 and the late first result is dropped instead of
    // covering the newer picture.
    if (!self || generation != _decodeGeneration)
        co_return;
    _picture->setImage(image);
}

PendingFileTile::PendingFileTile(
    const PendingAttachment &attachment, std::function<void()> onRemove, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
    , _attachment(attachment)
{
    setObjectName(QStringLiteral("pendingFileTile"));
    // The widget is wider than the file box by the overhang, since a child control cannot be drawn
    // outside its parent.
    setFixedSize(attachment_tiles::kFileTileWidth + kPendingFileOverhang, attachment_tiles::kTileHeight);
    _remove = new AttachmentRoundButton(
        QStringLiteral("close"), kPendingFileRemoveSymbol, kPendingFileRemoveDiameter, std::move(onRemove), this);
    _remove->setObjectName(QStringLiteral("removeControl"));
    // Flush with the widget's right edge, so 6 of its 20 pixels lie past the box.
    _remove->move(width() - kPendingFileRemoveDiameter, 0);
    _retry = new AttachmentRoundButton(
        QStringLiteral("refresh"), kPendingFileRetrySymbol, kPendingFileRetrySymbol + 4, std::move(onRetry), this);
    _retry->setObjectName(QStringLiteral("retryControl"));
    // Measured from the box's width and not the widget's, which keeps this control inside the box.
    _retry->move(attachment_tiles::kFileTileWidth - _retry->width() - 4, height() - _retry->height() - 4);
    repaintOnThemeChange(this);
    // Called last because it colours both controls and decides whether retry shows.
    setAttachment(attachment);
}

void PendingFileTile::setAttachment(const PendingAttachment &attachment)
{
    _attachment = attachment;
    const ColorScheme &scheme = appTheme(this).colorScheme;
    _remove->setColors(scheme.onSurface, withAlpha(scheme.surfaceContainerHighest, kPendingFileRemoveOpacity));
    _retry->setColors(scheme.error, Qt::transparent);
    _retry->setVisible(attachment.status == AttachmentUploadStatus::failed);
    update();
}

QString PendingFileTile::iconName() const
{
    return attachment_tiles::iconName(attachment_tiles::pendingFileIcon(_attachment.mimeType));
}

QString PendingFileTile::statusText() const
{
    switch (_attachment.status) {
    case AttachmentUploadStatus::uploading:
        // Empty because the progress bar is shown during an upload.
        return {};
    case AttachmentUploadStatus::failed:
        return QStringLiteral("Failed");
    case AttachmentUploadStatus::reserving:
    case AttachmentUploadStatus::uploaded:
        break;
    }
    return FileUtils::formatFileSize(_attachment.size);
}

void PendingFileTile::paintEvent(QPaintEvent *)
{
    attachment_tiles::FileTileLook look;
    look.iconName = iconName();
    look.fileName = _attachment.fileName;
    look.status = statusText();
    look.failed = _attachment.status == AttachmentUploadStatus::failed;
    // Progress is set only during an upload; otherwise the look keeps its default.
    if (showsProgressBar())
        look.progress = _attachment.progress;
    QPainter p(this);
    attachment_tiles::paintFileTile(p, this, look);
}

#include "moc_attachment_preview_strip.cpp"
