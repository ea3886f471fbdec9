#include "presentation/widgets/messages/message_bubble.h"

#include "presentation/providers/hovered_message_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kBubbleSpacing = 10;
constexpr int kBubbleMargin = 8;
} // namespace

MessageBubble::MessageBubble(const Message &message, Options options, QWidget *parent)
    : QWidget(parent)
    , _message(message)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("messageBubble"));
    UserAvatarSpec spec;
    spec.imageUrl = _options.avatarUrl.value_or(message.authorAvatarUrl().value_or(QString()));
    spec.name = message.authorDisplayName();
    spec.seedId = message.authorId();
    spec.size = kAvatarSize;
    spec.guest = message.authorId().startsWith(QLatin1String("g_"));
    _avatar = new UserAvatarWithStatus(_options.images, spec, this);

    // Names and texts come from other people: never read as markup.
    _author = new QLabel(message.authorDisplayName(), this);
    _author->setTextFormat(Qt::PlainText);
    QFont bold = _author->font();
    bold.setWeight(QFont::DemiBold);
    _author->setFont(bold);
    _time = new QLabel(message.sentAt().toString(QStringLiteral("HH:mm")), this);
    _time->setTextFormat(Qt::PlainText);
    _text = new QLabel(message.text(), this);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(kBubbleMargin);
    nameRow->addWidget(_author);
    nameRow->addWidget(_time);
    nameRow->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addLayout(nameRow);
    column->addWidget(_text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kBubbleMargin * 2, kBubbleMargin, kBubbleMargin * 2, kBubbleMargin);
    row->setSpacing(kBubbleSpacing);
    row->addWidget(_avatar, 0, Qt::AlignTop);
    row->addLayout(column, 1);

    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, &MessageBubble::refreshColors);
    refreshColors();
}

void MessageBubble::refreshColors()
{
    _time->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
}

void MessageBubble::enterEvent(QEnterEvent *event)
{
    if (_options.hovered)
        _options.hovered->setHovered(_message.id(), _message.conversationId());
    QWidget::enterEvent(event);
}

void MessageBubble::leaveEvent(QEvent *event)
{
    if (_options.hovered)
        _options.hovered->clear();
    QWidget::leaveEvent(event);
}
