#include "presentation/screens/threads/thread_views.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/messages/message_bubble.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kThreadIconSize = 20;
constexpr int kThreadButtonSize = 36;
constexpr int kThreadAccentBar = 3;
} // namespace

namespace thread_views {

QString resolveThreadTitle(
    const QString &threadId, const ConversationsProvider &conversations, const std::optional<Message> &rootMessage)
{
    const PinnedThreadsMap pinned = conversations.allPinnedThreads();
    for (auto it = pinned.cbegin(); it != pinned.cend(); ++it) {
        for (const ThreadInfo &entry : it.value()) {
            if (entry.threadId() != threadId)
                continue;
            if (!entry.title().isEmpty())
                return entry.title();
            break;
        }
    }
    if (rootMessage && rootMessage->thread() && !rootMessage->thread()->title().isEmpty())
        return rootMessage->thread()->title();
    return QStringLiteral("Тред");
}

Conversation threadRecord(const QString &threadId, const QString &title, const QString &parentId,
    const std::optional<Message> &rootMessage, const QString &fallbackSpaceId)
{
    Conversation::Fields fields;
    fields.id = threadId;
    fields.spaceId = rootMessage && rootMessage->spaceId() ? *rootMessage->spaceId() : fallbackSpaceId;
    fields.name = title;
    fields.type = ConversationType::thread;
    fields.isPublic = false;
    fields.isDirect = false;
    fields.parentId = parentId;
    if (rootMessage)
        fields.createdAt = rootMessage->sentAt();
    return Conversation(fields);
}

std::optional<QString> threadSubtitle(const ConversationsProvider &conversations, const QString &parentId)
{
    for (const Conversation &conversation : conversations.conversations()) {
        if (conversation.id() == parentId)
            return QStringLiteral("в #") + conversation.name();
    }
    for (const DirectChat &chat : conversations.directChats()) {
        if (chat.id() == parentId)
            return QStringLiteral("в чате с ") + chat.companion().displayName();
    }
    return std::nullopt;
}

std::optional<QString> rootAvatarUrl(const ConversationsProvider &conversations, const AuthProvider &auth,
    const QString &parentId, const Message &rootMessage)
{
    if (auth.user() && auth.user()->userId() == rootMessage.authorId())
        return auth.user()->avatarUrl();
    for (const DirectChat &chat : conversations.directChats()) {
        if (chat.id() == parentId)
            return chat.companion().avatarUrl();
    }
    return std::nullopt;
}

QString pinRefusalText(const ConversationsProvider &conversations, const QString &parentId, const QString &limitText)
{
    if (conversations.getPinnedThreads(parentId).size() >= kMaxPinnedThreads)
        return limitText;
    return conversations.pinError().value_or(QString());
}

bool canPinThread(const SpaceTagsProvider &tags)
{
    return tags.permissions().canPinThread();
}

AppDialog *showThreadRenameDialog(
    QWidget *anchor, ConversationsProvider &conversations, const QString &threadId, const QString &currentTitle)
{
    auto *dialog = new AppDialog();
    dialog->setObjectName(QStringLiteral("threadRenameDialog"));
    dialog->setTitle(QStringLiteral("Переименовать тред"));
    auto *field = new AppTextField();
    field->setText(currentTitle);
    field->setPlaceholderText(QStringLiteral("Название треда"));
    dialog->setContent(field);
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    AppButton *save = dialog->addButton(QStringLiteral("Сохранить"), AppButton::Variant::filled, std::nullopt);
    ConversationsProvider *store = &conversations;
    const auto saveTitle = [dialog, field, store, threadId, currentTitle] {
        if (dialog->isFinished())
            return;
        const QString title = field->text().trimmed();
        dialog->done(ModalPopup::Accepted);
        if (title.isEmpty() || title == currentTitle)
            return;
        launchTask(store, store->updateThreadTitle(threadId, title), "update thread title");
    };
    QObject::connect(save, &QPushButton::clicked, dialog, saveTitle);
    QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, dialog, saveTitle);
    dialog->open(anchor);
    field->lineEdit()->setFocus();
    return dialog;
}

} // namespace thread_views

ThreadHeaderActions::ThreadHeaderActions(ConversationsProvider &conversations, QString threadId, QString title,
    Texts texts, bool pinInFlight, QWidget *parent)
    : QWidget(parent)
    , _conversations(conversations)
    , _threadId(std::move(threadId))
    , _title(std::move(title))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const bool pinned = _conversations.isPinnedThread(_threadId);
    const QColor color = ThemeController::of(this).current().colorScheme.onSurface;
    const qreal ratio = devicePixelRatioF();
    _pin = new QToolButton(this);
    _pin->setObjectName(QStringLiteral("threadPinToggle"));
    _pin->setAutoRaise(true);
    _pin->setFixedSize(kThreadButtonSize, kThreadButtonSize);
    _pin->setIconSize(QSize(kThreadIconSize, kThreadIconSize));
    _pin->setIcon(appIcon(
        pinned ? QStringLiteral("push_pin") : QStringLiteral("push_pin_outline"), kThreadIconSize, color, ratio));
    _pin->setToolTip(pinned ? texts.unpin : texts.pin);
    _pin->setEnabled(!pinInFlight);
    connect(_pin, &QToolButton::clicked, this, &ThreadHeaderActions::pinToggleRequested);
    row->addWidget(_pin);
    _rename = new QToolButton(this);
    _rename->setObjectName(QStringLiteral("threadRename"));
    _rename->setAutoRaise(true);
    _rename->setFixedSize(kThreadButtonSize, kThreadButtonSize);
    _rename->setIconSize(QSize(kThreadIconSize, kThreadIconSize));
    _rename->setIcon(appIcon(QStringLiteral("edit"), kThreadIconSize, color, ratio));
    _rename->setToolTip(texts.rename);
    connect(_rename, &QToolButton::clicked, this,
        [this] { thread_views::showThreadRenameDialog(this, _conversations, _threadId, _title); });
    row->addWidget(_rename);
}

ThreadRootPreview::ThreadRootPreview(const Message &rootMessage, const ThreadViewDependencies &deps,
    const QString &parentId, bool repliesLabel, QWidget *parent)
    : QWidget(parent)
    , _tinted(!repliesLabel)
{
    setObjectName(QStringLiteral("threadRootPreview"));
    MessageBubble::Options options;
    options.avatarUrl = thread_views::rootAvatarUrl(deps.conversations, deps.auth, parentId, rootMessage);
    options.currentUserId = deps.auth.user() ? deps.auth.user()->userId() : QString();
    options.images = deps.images;
    options.hovered = deps.hovered;
    options.appearance = deps.appearance;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kThreadAccentBar, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new MessageBubble(rootMessage, options, this));
    if (repliesLabel) {
        auto *divider = new QHBoxLayout;
        divider->setContentsMargins(12, 4, 12, 4);
        auto *label = new QLabel(QStringLiteral("ОТВЕТЫ"), this);
        label->setObjectName(QStringLiteral("threadRepliesLabel"));
        label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(appColors(this).textSecondary.name()));
        const auto line = [this] {
            auto *rule = new QFrame(this);
            rule->setFrameShape(QFrame::HLine);
            rule->setFrameShadow(QFrame::Plain);
            return rule;
        };
        divider->addWidget(line(), 1);
        divider->addWidget(label);
        divider->addWidget(line(), 1);
        column->addLayout(divider);
    }
}

void ThreadRootPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppThemeData &theme = ThemeController::of(this).current();
    if (_tinted) {
        painter.fillRect(rect(), appColors(this).accentBackground);
        painter.fillRect(QRect(0, height() - 1, width(), 1), theme.colorScheme.outlineVariant);
    }
    painter.fillRect(QRect(0, 0, kThreadAccentBar, height()), theme.colorScheme.primary);
}

#include "moc_thread_views.cpp"
