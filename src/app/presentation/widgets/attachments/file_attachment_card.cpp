#include "presentation/widgets/attachments/file_attachment_card.h"

#include "core/time/clock.h"
#include "core/utils/file_utils.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kFileCardNamePx = 12;
constexpr int kFileCardStatusPx = 11;
constexpr int kFileCardLineGap = 2;
constexpr qreal kFileCardRadius = 8;
constexpr double kFileCardFillOpacity = 0.5;
constexpr double kFileCardDisabledOpacity = 0.38;
constexpr qreal kFileCardRingStroke = 2;
constexpr qreal kFileCardNameLineHeight = 1.3;
constexpr qreal kFileCardStatusLineHeight = 1.2;
// A progress like 0.29 is 28.999… times 100; it still reads 29.
constexpr double kFileCardPercentEpsilon = 1e-9;
// Movement that turns a press into a drag rather than a long press.
constexpr int kFileCardLongPressSlop = 8;

// The menu's download entry; the card may be gone by the time it runs.
int fileCardLineHeight(const QFont &font, qreal factor)
{
    return qCeil(font.pixelSize() * factor);
}

} // namespace

FileAttachmentCard::FileAttachmentCard(
    FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest, QWidget *parent)
    : QWidget(parent)
    , _attachment(std::move(attachment))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
{
    setObjectName(QStringLiteral("fileAttachmentCard"));
    _save = new AttachmentSaveFlow(_attachment, _services, this);
    const QPointer<AttachmentSaveFlow> flow(_save);
    _download = new AttachmentRoundButton(
        QStringLiteral("download"), kButtonIconSize, kButtonSize,
        [flow] {
            auto task = AttachmentSaveFlow::saveIfAlive(flow);
            Q_UNUSED(task)
        },
        this);
    _download->setObjectName(QStringLiteral("fileCardDownload"));
    _download->setToolTip(QStringLiteral("Скачать"));
    _reveal = new AttachmentRoundButton(
        QStringLiteral("attachments_folder_open"), kButtonIconSize, kButtonSize,
        [flow] {
            auto task = AttachmentSaveFlow::revealIfAlive(flow);
            Q_UNUSED(task)
        },
        this);
    _reveal->setObjectName(QStringLiteral("fileCardReveal"));
    _reveal->setToolTip(QStringLiteral("Показать в папке"));
    _ring = new AttachmentProgressRing(kRingSize, kFileCardRingStroke, this);
    _ring->setObjectName(QStringLiteral("fileCardProgress"));
    _longPress = new Timer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &Timer::timeout, this, [this] { requestContextMenu(_pressGlobal); });
    connect(_save, &AttachmentSaveFlow::changed, this, &FileAttachmentCard::refresh);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, &FileAttachmentCard::refresh);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    refresh();
}

attachment_tiles::FileIcon FileAttachmentCard::fileIconFor(const QString &mimeType)
{
    using attachment_tiles::FileIcon;
    if (mimeType == QLatin1String("application/pdf"))
        return FileIcon::pdf;
    if (mimeType == QLatin1String("text/plain"))
        return FileIcon::document;
    if (mimeType == QLatin1String("application/zip"))
        return FileIcon::archive;
    return FileIcon::generic;
}

QString FileAttachmentCard::statusTextFor(
    FileAttachmentStatus status, std::optional<double> saveProgress, qint64 fileSize)
{
    if (status == FileAttachmentStatus::uploading)
        return QStringLiteral("Загружается...");
    if (status == FileAttachmentStatus::failed)
        return QStringLiteral("Загрузка не завершена");
    if (saveProgress && *saveProgress > 0) {
        const int percent = int(std::floor(std::min(*saveProgress, 1.0) * 100 + kFileCardPercentEpsilon));
        return QStringLiteral("Скачивание: %1%").arg(percent);
    }
    return FileUtils::formatFileSize(fileSize);
}

attachment_tiles::FileIcon FileAttachmentCard::fileIcon() const
{
    return fileIconFor(_attachment.mimeType());
}

QString FileAttachmentCard::statusText() const
{
    return statusTextFor(
        _attachment.status(), _save->isSaving() ? _save->progress() : std::nullopt, _attachment.fileSize());
}

QFont FileAttachmentCard::nameFont() const
{
    QFont f = font();
    f.setPixelSize(kFileCardNamePx);
    f.setWeight(QFont::Normal);
    return f;
}

QFont FileAttachmentCard::statusFont() const
{
    QFont f = font();
    f.setPixelSize(kFileCardStatusPx);
    f.setWeight(QFont::Normal);
    return f;
}

QSize FileAttachmentCard::sizeHint() const
{
    const int textWidth = std::max(QFontMetrics(nameFont()).horizontalAdvance(_attachment.fileName()),
        QFontMetrics(statusFont()).horizontalAdvance(statusText()));
    // A pixel of slack so that rounding never elides a name that fits.
    const int width = kPadding + kIconSize + kIconGap + textWidth + 2 + kButtonGap + kButtonSize + kPadding;
    return { std::min(width, kMaxWidth), minimumSizeHint().height() };
}

QSize FileAttachmentCard::minimumSizeHint() const
{
    const int textHeight = fileCardLineHeight(nameFont(), kFileCardNameLineHeight) + kFileCardLineGap
        + fileCardLineHeight(statusFont(), kFileCardStatusLineHeight);
    const int height = kPadding + std::max({ kIconSize, textHeight, kButtonSize }) + kPadding;
    return { kPadding + kIconSize + kIconGap + kButtonGap + kButtonSize + kPadding, height };
}

void FileAttachmentCard::refresh()
{
    const bool ready = _attachment.status() == FileAttachmentStatus::ready;
    const bool saving = _save->isSaving();
    const bool saved = _save->savedPath().has_value();
    _reveal->setVisible(saved);
    _download->setVisible(!saved && !saving);
    _download->setEnabled(ready);
    _ring->setVisible(!saved && saving);
    _ring->setProgress(_save->progress().value_or(0));
    const AppThemeData &theme = appTheme(this);
    const QColor symbol = theme.colorScheme.onSurfaceVariant;
    _download->setColors(ready ? symbol : withAlpha(symbol, kFileCardDisabledOpacity), Qt::transparent);
    _reveal->setColors(symbol, Qt::transparent);
    _ring->setColor(theme.colorScheme.primary);
    updateGeometry();
    update();
}

void FileAttachmentCard::resizeEvent(QResizeEvent *)
{
    const QRect button(width() - kPadding - kButtonSize, (height() - kButtonSize) / 2, kButtonSize, kButtonSize);
    _download->move(button.topLeft());
    _reveal->move(button.topLeft());
    _ring->move(button.center() - QPoint(kRingSize / 2, kRingSize / 2) + QPoint(1, 1));
}

void FileAttachmentCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const AppColorsExtension colors = appColors(this);
    const bool failed = _attachment.status() == FileAttachmentStatus::failed;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(withAlpha(colors.surfaceMuted, kFileCardFillOpacity));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFileCardRadius, kFileCardRadius);

    const QColor iconColor = failed ? theme.colorScheme.error : theme.colorScheme.primary;
    const QPixmap icon
        = appIconPixmap(attachment_tiles::iconName(fileIcon()), kIconSize, iconColor, devicePixelRatioF());
    p.drawPixmap(QPointF(kPadding, (height() - kIconSize) / 2.0), icon);

    const int textLeft = kPadding + kIconSize + kIconGap;
    const int textWidth = std::max(0, width() - textLeft - kButtonGap - kButtonSize - kPadding);
    const QFont name = nameFont();
    const QFont status = statusFont();
    const int nameHeight = fileCardLineHeight(name, kFileCardNameLineHeight);
    const int statusHeight = fileCardLineHeight(status, kFileCardStatusLineHeight);
    int y = (height() - (nameHeight + kFileCardLineGap + statusHeight)) / 2;
    p.setFont(name);
    p.setPen(theme.colorScheme.onSurface);
    p.drawText(QRect(textLeft, y, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(_attachment.fileName(), Qt::ElideRight, textWidth));
    y += nameHeight + kFileCardLineGap;
    p.setFont(status);
    p.setPen(failed ? theme.colorScheme.error : theme.colorScheme.onSurfaceVariant);
    p.drawText(QRect(textLeft, y, textWidth, statusHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(status).elidedText(statusText(), Qt::ElideRight, textWidth));
}

void FileAttachmentCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _pressGlobal = event->globalPosition().toPoint();
        _longPress->start();
    }
    event->accept();
}

void FileAttachmentCard::mouseMoveEvent(QMouseEvent *event)
{
    if (_longPress->isActive()
        && (event->globalPosition().toPoint() - _pressGlobal).manhattanLength() > kFileCardLongPressSlop)
        _longPress->stop();
    event->accept();
}

void FileAttachmentCard::mouseReleaseEvent(QMouseEvent *event)
{
    _longPress->stop();
    if (event->button() == Qt::RightButton)
        requestContextMenu(event->globalPosition().toPoint());
    event->accept();
}

void FileAttachmentCard::requestContextMenu(QPoint globalPosition)
{
    if (!_menuRequest)
        return;
    const QPointer<AttachmentSaveFlow> flow(_save);
    _menuRequest(
        globalPosition, QStringLiteral("Скачать файл"), [flow] { return AttachmentSaveFlow::saveIfAlive(flow); });
}
