/*
 * Paints a file row by hand and sizes itself to its text. The attachment, the save flow and the
 * save buttons come from the base class; refresh carries the flow's state over to the ring and
 * asks for a new layout and paint. sizeHint, minimumSizeHint and paintEvent each add up the same
 * row of padding, icon, gap, text, gap and button, so a change to one must be made in the others.
 */
#include "presentation/widgets/attachments/file_attachment_card.h"

#include "core/utils/file_utils.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kFileCardRingStroke = 2;
constexpr int kFileCardLineGap = 2;
// A progress like 0.29 is 28.999… times 100; it still reads 29.
constexpr double kFileCardPercentEpsilon = 1e-9;
} // namespace

FileAttachmentCard::FileAttachmentCard(
    FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest, QWidget *parent)
    : AttachmentCard(std::move(attachment), std::move(services), std::move(menuRequest),
        { QStringLiteral("fileCard"), QStringLiteral("attachments_folder_open"), QStringLiteral("Скачать файл") },
        parent)
{
    setObjectName(QStringLiteral("fileAttachmentCard"));
    _ring = new AttachmentProgressRing(kRingSize, kFileCardRingStroke, this);
    _ring->setObjectName(QStringLiteral("fileCardProgress"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Last, because refresh uses _ring, and called here because the base constructor can't reach
    // this override.
    refresh();
}

attachment_tiles::FileIcon FileAttachmentCard::fileIconFor(const QString &mimeType)
{
    // The same reading as the pending tray's.
    return attachment_tiles::pendingFileIcon(mimeType);
}

QString FileAttachmentCard::statusTextFor(
    FileAttachmentStatus status, std::optional<double> saveProgress, qint64 fileSize)
{
    if (status == FileAttachmentStatus::uploading)
        return QStringLiteral("Загружается...");
    if (status == FileAttachmentStatus::failed)
        return QStringLiteral("Загрузка не завершена");
    if (saveProgress && *saveProgress > 0) {
        // Capped at 1 and cut down, so 100% appears only for a full save: 0.999 gives 99, and 1.2
        // gives 100.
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
    // Progress counts only while a save runs; a value left over from an earlier one would
    // otherwise hide the size.
    return statusTextFor(
        _attachment.status(), saveFlow()->isSaving() ? saveFlow()->progress() : std::nullopt, _attachment.fileSize());
}

QSize FileAttachmentCard::sizeHint() const
{
    // The wider of the two lines decides. The status text changes during a save, which is why
    // refresh calls updateGeometry.
    const int textWidth = std::max(QFontMetrics(nameFont()).horizontalAdvance(_attachment.fileName()),
        QFontMetrics(detailFont()).horizontalAdvance(statusText()));
    // A pixel of slack so that rounding never elides a name that fits.
    const int width = kPadding + kIconSize + kIconGap + textWidth + 2 + kButtonGap + kButtonSize + kPadding;
    return { std::min(width, kMaxWidth), minimumSizeHint().height() };
}

QSize FileAttachmentCard::minimumSizeHint() const
{
    const int textHeight = nameLineHeight() + kFileCardLineGap + detailLineHeight();
    const int height = kPadding + std::max({ kIconSize, textHeight, kButtonSize }) + kPadding;
    // No text width is counted: the text column may shrink to 0.
    return { kPadding + kIconSize + kIconGap + kButtonGap + kButtonSize + kPadding, height };
}

void FileAttachmentCard::refresh()
{
    refreshSaveButtons();
    // A saved path hides the ring even if the flow still counts as saving.
    _ring->setVisible(saveFlow()->isSaving() && !saveFlow()->savedPath());
    _ring->setProgress(saveFlow()->progress().value_or(0));
    _ring->setColor(appTheme(this).colorScheme.primary);
    updateGeometry();
    update();
}

void FileAttachmentCard::resizeEvent(QResizeEvent *event)
{
    AttachmentCard::resizeEvent(event);
    // The ring is in no layout, so it is moved by hand after each resize.
    _ring->move(ringTopLeft());
}

void FileAttachmentCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const bool failed = _attachment.status() == FileAttachmentStatus::failed;

    QPainter p(this);
    paintFrame(p);

    const QColor iconColor = failed ? theme.colorScheme.error : theme.colorScheme.primary;
    const QPixmap icon
        = appIconPixmap(attachment_tiles::iconName(fileIcon()), kIconSize, iconColor, devicePixelRatioF());
    p.drawPixmap(QPointF(kPadding, (height() - kIconSize) / 2.0), icon);

    const int textLeft = kPadding + kIconSize + kIconGap;
    // Below the minimum width this would go negative, so it stops at 0.
    const int textWidth = std::max(0, width() - textLeft - kButtonGap - kButtonSize - kPadding);
    const int nameHeight = nameLineHeight();
    const int statusHeight = detailLineHeight();
    // Both lines are centred as one block: with heights 18 and 14 in a card of 56, the name starts
    // at (56 - 34) / 2 = 11 and the status at 31.
    int y = (height() - (nameHeight + kFileCardLineGap + statusHeight)) / 2;
    paintName(p, QRect(textLeft, y, textWidth, nameHeight));
    y += nameHeight + kFileCardLineGap;
    const QFont status = detailFont();
    p.setFont(status);
    p.setPen(failed ? theme.colorScheme.error : theme.colorScheme.onSurfaceVariant);
    p.drawText(QRect(textLeft, y, textWidth, statusHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(status).elidedText(statusText(), Qt::ElideRight, textWidth));
}

#include "moc_file_attachment_card.cpp"
