#include "presentation/widgets/attachments/attachment_item_factories.h"

#include "presentation/widgets/attachments/file_attachment_card.h"
#include "presentation/widgets/attachments/media_view_parts.h"
#include "presentation/widgets/attachments/video_attachment_tile.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kItemIconSize = 24;
constexpr int kItemPadding = 12;

// A card with the kind's symbol and the file name, in place of the kinds'
// own views until they are built.
class AttachmentItemPlaceholder : public QWidget
{
public:
    AttachmentItemPlaceholder(const FileAttachment &attachment, const QString &icon, QSize size, QWidget *parent)
        : QWidget(parent)
        , _name(attachment.fileName())
        , _icon(icon)
    {
        setObjectName(QStringLiteral("attachmentItemPlaceholder"));
        resize(size);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension colors = appColors(this);
        p.setPen(QPen(appTheme(this).colorScheme.outlineVariant, 1));
        p.setBrush(colors.surfaceMuted);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), media_view_parts::kCornerRadius,
            media_view_parts::kCornerRadius);
        const QColor text = appTheme(this).colorScheme.onSurfaceVariant;
        const qreal iconTop = (height() - kItemIconSize) / 2.0;
        p.drawPixmap(QPointF(kItemPadding, iconTop), appIconPixmap(_icon, kItemIconSize, text, devicePixelRatioF()));
        const int left = kItemPadding * 2 + kItemIconSize;
        p.setPen(text);
        p.drawText(QRect(left, 0, width() - left - kItemPadding, height()), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font()).elidedText(_name, Qt::ElideMiddle, width() - left - kItemPadding));
    }

private:
    QString _name;
    QString _icon;
};

} // namespace

namespace attachment_items {

QWidget *createVideoItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent)
{
    auto *tile = new VideoAttachmentTile(attachment, services, menuRequest, size.width(), parent);
    tile->resize(size);
    return tile;
}

QWidget *createAudioItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent)
{
    Q_UNUSED(services);
    Q_UNUSED(menuRequest);
    return new AttachmentItemPlaceholder(attachment, QStringLiteral("attachments_audio"), size, parent);
}

QWidget *createFileItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent)
{
    auto *card = new FileAttachmentCard(attachment, services, menuRequest, parent);
    card->resize(size);
    return card;
}

} // namespace attachment_items
