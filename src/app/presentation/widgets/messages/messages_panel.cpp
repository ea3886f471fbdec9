#include "presentation/widgets/messages/messages_panel.h"

#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "presentation/widgets/messages/message_context_menu.h"
#include "presentation/widgets/messages/scroll_buttons.h"
#include "presentation/widgets/reactions/emoji_reaction_picker.h"
#include "presentation/widgets/reactions/quick_reaction_actions.h"
#include "presentation/widgets/reactions/reaction_details_sheet.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPanelIconSize = 20;
constexpr int kPanelButtonSize = 36;
constexpr int kPanelPadding = 12;
} // namespace

MessagesPanel::MessagesPanel(ConversationsProvider *conversations, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _conversations(conversations)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("messagesPanel"));
    _stack = new QStackedLayout(this);

    // Nothing chosen yet.
    _emptyPage = new QWidget(this);
    auto *emptyColumn = new QVBoxLayout(_emptyPage);
    emptyColumn->addStretch(1);
    _emptyLabel = new QLabel(QStringLiteral("Выберите беседу, чтобы начать общение"), _emptyPage);
    _emptyLabel->setAlignment(Qt::AlignCenter);
    _emptyLabel->setWordWrap(true);
    emptyColumn->addWidget(_emptyLabel);
    _emptyOpen = new AppButton(QStringLiteral("Открыть беседы"), AppButton::Variant::outlined, _emptyPage);
    connect(_emptyOpen, &QPushButton::clicked, this, [this] {
        if (_inputs.onOpenConversations)
            _inputs.onOpenConversations();
    });
    emptyColumn->addWidget(_emptyOpen, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    _stack->addWidget(_emptyPage);

    // Header over a blank body until the message list arrives.
    _conversationPage = new QWidget(this);
    auto *column = new QVBoxLayout(_conversationPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new QWidget(_conversationPage);
    _header->setObjectName(QStringLiteral("messagesPanelHeader"));
    _header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(_header);
    row->setContentsMargins(kPanelPadding / 2, 0, kPanelPadding / 2, 0);
    row->setSpacing(4);
    _menuButton = headerButton(QStringLiteral("Открыть беседы"));
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        if (_inputs.onOpenConversations)
            _inputs.onOpenConversations();
    });
    row->addWidget(_menuButton);
    if (_inputs.leading) {
        _inputs.leading->setParent(_header);
        row->addWidget(_inputs.leading);
    }
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new ElidedLabel(_header);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    _title->installEventFilter(this);
    if (_inputs.onHeaderTitle)
        _title->setCursor(Qt::PointingHandCursor);
    titles->addWidget(_title);
    _subtitle = new QLabel(_header);
    _subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(_subtitle);
    row->addLayout(titles, 1);
    _searchButton = headerButton(QStringLiteral("Поиск"));
    connect(_searchButton, &QToolButton::clicked, this, &MessagesPanel::searchRequested);
    row->addWidget(_searchButton);
    for (QWidget *action : std::as_const(_inputs.headerActions)) {
        action->setParent(_header);
        row->addWidget(action);
    }
    _closeButton = headerButton(QStringLiteral("Закрыть"));
    connect(_closeButton, &QToolButton::clicked, this, [this] {
        if (_inputs.onClose)
            _inputs.onClose();
    });
    row->addWidget(_closeButton);
    column->addWidget(_header);
    if (_inputs.aboveMessages) {
        _inputs.aboveMessages->setParent(_conversationPage);
        column->addWidget(_inputs.aboveMessages);
    }
    if (_inputs.messages) {
        MessagesList::Inputs list;
        const std::optional<Conversation> shown = shownConversation();
        list.canStartThread = _inputs.canStartThread && !(shown && shown->type() == ConversationType::thread);
        list.onReply = [this](const Message &message) {
            if (_inputs.setReplyTarget)
                _inputs.setReplyTarget(message);
        };
        list.onEdit = [this](const Message &message) {
            if (_inputs.setEditTarget)
                _inputs.setEditTarget(message);
        };
        list.onThread = [this](const Message &message) {
            if (_inputs.onThreadAction)
                _inputs.onThreadAction(message);
        };
        list.onScrollToMessage = [this](const QString &messageId) {
            if (_inputs.scrollToMessage)
                _inputs.scrollToMessage(messageId);
        };
        list.onAvatarTap = [this](const Message &message) {
            if (_inputs.onAuthorTap)
                _inputs.onAuthorTap(message);
        };
        list.onMentionTap = [this](const MentionDetail &mention) {
            if (_inputs.onMentionTap)
                _inputs.onMentionTap(mention);
        };
        list.onOpenLink = [](const QString &url) { openMessageLink(url); };
        list.onAddReaction
            = [this](const Message &message, QPoint globalPosition) { showQuickReactions(message, globalPosition); };
        list.onViewReactions = [this](const Message &message) { showReactionDetails(message); };
        list.onContextMenu = [this](const MessageRowMenuRequest &request) {
            if (_inputs.onMessageMenu)
                _inputs.onMessageMenu(request);
            else
                showMessageMenu(request);
        };
        list.images = _inputs.images;
        list.ownAvatarUrl = _inputs.ownAvatarUrl;
        list.hovered = _inputs.hovered;
        list.appearance = _inputs.appearance;
        _list = new MessagesList(_inputs.messages, std::move(list), _conversationPage);
        _list->setHighlightedMessageId(_inputs.highlightedMessageId);
        column->addWidget(_list, 1);
        _list->installEventFilter(this);
        _scrollToBottom = new ScrollToBottomButton(_conversationPage);
        _scrollToBottom->setAccessibleName(QStringLiteral("Вниз"));
        connect(_scrollToBottom, &QAbstractButton::clicked, this, [this] {
            if (_inputs.scrollToBottom)
                _inputs.scrollToBottom(true);
        });
        _attention = new AttentionScrollButton(_conversationPage);
        connect(_attention, &QAbstractButton::clicked, this, [this] {
            if (_inputs.scrollToAttention)
                _inputs.scrollToAttention();
        });
        connect(_inputs.messages, &MessagesProvider::changed, this, &MessagesPanel::refreshFloatingButtons);
        refreshFloatingButtons();
        if (_inputs.attachList)
            _inputs.attachList(_list);
    } else {
        auto *body = new QWidget(_conversationPage);
        body->setObjectName(QStringLiteral("messagesPanelBody"));
        column->addWidget(body, 1);
    }
    _stack->addWidget(_conversationPage);

    if (_conversations && !_inputs.conversation)
        connect(_conversations, &ConversationsProvider::changed, this, &MessagesPanel::rebuild);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, &MessagesPanel::refreshIcons);
    rebuild();
    refreshIcons();
}

QToolButton *MessagesPanel::headerButton(const QString &toolTip)
{
    auto *button = new QToolButton(_header);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(kPanelButtonSize, kPanelButtonSize);
    button->setIconSize(QSize(kPanelIconSize, kPanelIconSize));
    return button;
}

std::optional<Conversation> MessagesPanel::shownConversation() const
{
    if (_inputs.conversation)
        return _inputs.conversation;
    if (_conversations)
        return _conversations->selectedConversation();
    return std::nullopt;
}

bool MessagesPanel::isShowingEmptyState() const
{
    return _stack->currentWidget() == _emptyPage;
}

void MessagesPanel::rebuild()
{
    const std::optional<Conversation> conversation = shownConversation();
    _emptyOpen->setVisible(_inputs.narrow);
    if (!conversation) {
        _stack->setCurrentWidget(_emptyPage);
        return;
    }
    _stack->setCurrentWidget(_conversationPage);
    _menuButton->setVisible(_inputs.narrow && !_inputs.leading);
    _title->setText(conversation->name());
    _subtitle->setText(_inputs.subtitle.value_or(QString()));
    _subtitle->setVisible(_inputs.subtitle.has_value());
    _searchButton->setVisible(_inputs.showSearchButton);
    _closeButton->setVisible(static_cast<bool>(_inputs.onClose));
}

void MessagesPanel::refreshIcons()
{
    const AppThemeData &theme = ThemeController::instance().current();
    const qreal ratio = devicePixelRatioF();
    const QColor color = theme.colorScheme.onSurface;
    _menuButton->setIcon(appIcon(QStringLiteral("menu"), kPanelIconSize, color, ratio));
    _searchButton->setIcon(appIcon(QStringLiteral("search"), kPanelIconSize, color, ratio));
    _closeButton->setIcon(appIcon(QStringLiteral("close"), kPanelIconSize, color, ratio));
    const QString secondary = appColors(this).textSecondary.name();
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
    _emptyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
    _header->setStyleSheet(QStringLiteral("#messagesPanelHeader { border-bottom: 1px solid %1; }")
                               .arg(theme.colorScheme.outlineVariant.name()));
}

void MessagesPanel::setShowScrollToBottom(bool show)
{
    if (_inputs.scrolledAway == show)
        return;
    _inputs.scrolledAway = show;
    refreshFloatingButtons();
}

void MessagesPanel::refreshFloatingButtons()
{
    if (!_list)
        return;
    _scrollToBottom->setVisible(_inputs.scrolledAway);
    const MessagesProvider *store = _inputs.messages;
    const bool attention
        = _inputs.scrollToAttention && store && store->attentionCount() + store->unreadThreadCount() > 0;
    _attention->setVisible(attention);
    if (attention)
        _attention->setCount(store->combinedAttentionCount());
    placeFloatingButtons();
}

void MessagesPanel::placeFloatingButtons()
{
    if (!_list)
        return;
    // The buttons' boxes hold a shadow margin around the 36 px disc.
    const int inset = (_scrollToBottom->width() - ScrollToBottomButton::kDiameter) / 2;
    const QRect area = _list->geometry();
    const int right = area.right() + 1 - kFloatingMargin + inset;
    const int bottom = area.bottom() + 1 - kFloatingMargin + inset;
    _scrollToBottom->move(right - _scrollToBottom->width(), bottom - _scrollToBottom->height());
    const int lift = _inputs.scrolledAway ? kFloatingRaised - kFloatingMargin : 0;
    _attention->move(right - _attention->width(), bottom - lift - _attention->height());
    _scrollToBottom->raise();
    _attention->raise();
}

bool MessagesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFloatingButtons();
    if (watched == _title && event->type() == QEvent::MouseButtonRelease && _inputs.onHeaderTitle) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            _inputs.onHeaderTitle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessagesPanel::showQuickReactions(const Message &message, QPoint globalPosition)
{
    if (!_list || !_inputs.messages)
        return;
    // The bar hangs below a point: a throwaway anchor there gives it one.
    auto *anchor = new QWidget(_list->viewport());
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setGeometry(QRect(_list->viewport()->mapFromGlobal(globalPosition), QSize(1, 1)));
    anchor->show();
    quick_reactions::open(anchor, message, _inputs.messages,
        [](QWidget *at, std::function<void(QString)> onPicked) { showEmojiReactionPicker(at, std::move(onPicked)); });
    QTimer::singleShot(0, anchor, &QObject::deleteLater);
}

void MessagesPanel::showReactionDetails(const Message &message)
{
    QPointer<MessagesProvider> store = _inputs.messages;
    ReactionDetailsSheet::Loader loader = [store](QString messageId) -> QCoro::Task<QList<ReactionSummary>> {
        if (!store)
            co_return QList<ReactionSummary>();
        auto load = store->loadFullReactions(std::move(messageId));
        co_return co_await std::move(load);
    };
    ReactionDetailsSheet::UserTap onUser;
    if (_inputs.onUserTap)
        onUser = _inputs.onUserTap;
    ReactionDetailsSheet::show(this, message.id(), message.reactions(), std::move(loader), std::move(onUser));
}

void MessagesPanel::showMessageMenu(const MessageRowMenuRequest &row)
{
    QPointer<MessagesProvider> store = _inputs.messages;
    if (!store) {
        if (row.onClosed)
            row.onClosed();
        return;
    }
    QPointer<MessagesPanel> self(this);
    const Message message = row.message;
    MessageMenuActions actions;
    actions.onReply = [self, message] {
        if (self && self->_inputs.setReplyTarget)
            self->_inputs.setReplyTarget(message);
    };
    actions.onEdit = [self, message] {
        if (self && self->_inputs.setEditTarget)
            self->_inputs.setEditTarget(message);
    };
    if (_inputs.onThreadAction) {
        actions.onThread = [self, message] {
            if (self && self->_inputs.onThreadAction)
                self->_inputs.onThreadAction(message);
        };
    }
    const QPoint at = row.globalPosition;
    actions.onAddReaction = [self, message, at] {
        if (self)
            self->showQuickReactions(message, at);
    };
    actions.onViewReactions = [self, message] {
        if (self)
            self->showReactionDetails(message);
    };
    actions.onDelete = [store, id = message.id()]() -> QCoro::Task<> {
        if (!store)
            co_return;
        auto removal = store->deleteMessage(id);
        co_await std::move(removal);
    };
    if (row.onDownload) {
        actions.onDownloadAttachment = [download = row.onDownload]() -> QCoro::Task<> {
            download();
            co_return;
        };
    }
    MessageMenuRequest request;
    request.message = message;
    request.canStartThread = _inputs.canStartThread && static_cast<bool>(_inputs.onThreadAction);
    request.downloadLabel = row.downloadLabel;
    request.selectedText = row.selectedText.value_or(QString());
    request.actions = message_context_menu::grant(
        std::move(actions), message_context_menu::rightsFor(message, store->currentUserId().value_or(QString())));
    QWidget *host = window();
    // The list holds the row's hover until the menu is gone, or could not show.
    if (!showMessageContextMenu(this, host->mapFromGlobal(row.globalPosition), std::move(request), row.onClosed)
        && row.onClosed)
        row.onClosed();
}
