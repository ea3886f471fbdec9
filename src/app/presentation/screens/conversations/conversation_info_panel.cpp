/*
 * Shows one conversation's details and, for a private one, a list of member tiles loaded by a
 * coroutine. refresh() draws what depends on the conversation and the permissions,
 * refreshMembers() draws what depends on _members, _loading and _error. setConversation() swaps
 * the conversation in place and starts a load when a different private one arrives. Because
 * several loads can overlap, each takes a number from _loadGeneration, and a reply is applied only
 * while its number is still the latest. Taps, settings and close go out through the Actions
 * callbacks, which are checked for being empty before they are called.
 */
#include "presentation/screens/conversations/conversation_info_panel.h"

#include "core/async/task_launcher.h"
#include "presentation/services/network_image_cache.h"

#include "presentation/providers/conversation_members_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Fixed ARGB colours that do not come from the theme, unlike the secondary text colour read
// through appColors().
constexpr QRgb kInfoAccent = 0xFF2BA9B3;
constexpr QRgb kInfoError = 0xFFED4245;
constexpr int kInfoKindIconSize = 22;
constexpr int kInfoMemberAvatar = 32;
constexpr int kInfoPadding = 16;

// One member: avatar with the presence dot, display name and, when it
// differs, "@" and the user name.
class InfoMemberTile : public QWidget
{
public:
    InfoMemberTile(const ConversationMember &member, QPointer<PresenceProvider> presence,
        QPointer<NetworkImageCache> images, std::function<void(const ConversationMember &)> onTap, QWidget *parent)
        : QWidget(parent)
        , _member(member)
        , _presence(std::move(presence))
        , _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("conversationMemberTile"));
        setCursor(Qt::PointingHandCursor);
        _avatar = new UserAvatarWithStatus(images, spec(), this);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        const QString displayName = member.displayName();
        auto *name = new ElidedLabel(this);
        name->setObjectName(QStringLiteral("memberName"));
        // Plain text shows a name containing HTML tags exactly as typed; QLabel's automatic mode
        // could render it as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setText(displayName);
        names->addWidget(name);
        if (displayName != member.username()) {
            auto *handle = new QLabel(QStringLiteral("@") + member.username(), this);
            handle->setObjectName(QStringLiteral("memberHandle"));
            handle->setTextFormat(Qt::PlainText);
            handle->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
            names->addWidget(handle);
        }
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kInfoPadding, 6, kInfoPadding, 6);
        row->setSpacing(12);
        row->addWidget(_avatar);
        row->addLayout(names, 1);
        // The tile is the connection's context, so the subscription ends with it when
        // refreshMembers() replaces the rows. Each signal rebuilds the whole spec, whichever user
        // the change was about.
        if (_presence)
            connect(_presence, &PresenceProvider::changed, this, [this] { _avatar->setSpec(spec()); });
    }

    // Built anew on each call from the copied member and the presence known at that moment.
    // Without a provider or an entry for this user, online keeps its default.
    UserAvatarSpec spec() const
    {
        UserAvatarSpec avatarSpec;
        avatarSpec.imageUrl = _member.avatarUrl();
        avatarSpec.name = _member.displayName();
        avatarSpec.seedId = _member.userId();
        avatarSpec.size = kInfoMemberAvatar;
        // A guest is recognised by the id prefix alone: g_17 counts as one, 17 does not.
        avatarSpec.guest = _member.userId().startsWith(QLatin1String("g_"));
        if (_presence) {
            if (const std::optional<UserPresence> presence = _presence->getPresence(_member.userId()))
                avatarSpec.online = presence->online();
        }
        return avatarSpec;
    }

protected:
    // A tap counts on release of the left button and only inside the tile, so pressing and then
    // dragging off cancels it.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap(_member);
    }

private:
    ConversationMember _member;
    QPointer<PresenceProvider> _presence;
    std::function<void(const ConversationMember &)> _onTap;
    UserAvatarWithStatus *_avatar = nullptr;
};
} // namespace

// Creates the widgets first and fills them afterwards: refresh() and refreshMembers() use the
// labels, the progress bar and the list layout without null checks, so they must not run earlier.
// Only a private conversation starts a load, as the member list stays hidden for a public one.
ConversationInfoPanel::ConversationInfoPanel(
    Dependencies deps, Conversation conversation, Actions actions, bool header, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _conversation(std::move(conversation))
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("conversationInfoPanel"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Stays empty when the caller has a title bar of its own, as ConversationInfoScreen does; the
    // top is then requested without a header look.
    std::optional<SidePanelHeader> look;
    if (header)
        look = SidePanelHeader { QStringLiteral("conversationInfoHeader"), QStringLiteral("conversationInfoClose"),
            QStringLiteral("info"), QColor::fromRgb(kInfoAccent), QStringLiteral("О канале") };
    const SidePanelTop top = addSidePanelTop(root, this, look, [this] {
        if (_actions.onClose)
            _actions.onClose();
    });
    _close = top.close;
    _progress = top.progress;

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("conversationInfoBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, kInfoPadding, 0, kInfoPadding);
    column->setSpacing(8);
    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(kInfoPadding, 0, kInfoPadding, 0);
    _kindIcon = new QLabel(body);
    nameRow->addWidget(_kindIcon);
    _name = new ElidedLabel(body);
    _name->setObjectName(QStringLiteral("conversationInfoName"));
    _name->setTextFormat(Qt::PlainText);
    QFont large = _name->font();
    large.setPixelSize(20);
    large.setWeight(QFont::Bold);
    _name->setFont(large);
    nameRow->addWidget(_name, 1);
    column->addLayout(nameRow);
    _subtitle = new QLabel(body);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setContentsMargins(kInfoPadding, 0, kInfoPadding, 0);
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
    column->addWidget(_subtitle);
    _settings = new AppButton(QStringLiteral("Настройки"), AppButton::Variant::outlined, body);
    _settings->setIconName(QStringLiteral("settings"));
    connect(_settings, &QPushButton::clicked, this, [this] {
        if (_actions.onSettings)
            _actions.onSettings();
    });
    auto *settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(kInfoPadding, 0, kInfoPadding, 0);
    settingsRow->addWidget(_settings);
    settingsRow->addStretch(1);
    column->addLayout(settingsRow);
    _publicLine = new QLabel(QStringLiteral("Доступен всем участникам пространства"), body);
    _publicLine->setContentsMargins(kInfoPadding, 8, kInfoPadding, 0);
    _publicLine->setWordWrap(true);
    column->addWidget(_publicLine);
    _membersHeading = new QLabel(body);
    _membersHeading->setObjectName(QStringLiteral("conversationMembersHeading"));
    _membersHeading->setContentsMargins(kInfoPadding, 8, kInfoPadding, 0);
    QFont headingFont = _membersHeading->font();
    headingFont.setWeight(QFont::DemiBold);
    _membersHeading->setFont(headingFont);
    column->addWidget(_membersHeading);
    _errorLabel = new QLabel(QStringLiteral("Не удалось загрузить участников"), body);
    _errorLabel->setContentsMargins(kInfoPadding, 0, kInfoPadding, 0);
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgb(kInfoError).name()));
    column->addWidget(_errorLabel);
    _memberList = new QVBoxLayout;
    _memberList->setSpacing(0);
    column->addLayout(_memberList);
    column->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);

    // The tags provider also carries the permissions that decide whether the settings button
    // shows, so its changes redraw the panel.
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, &ConversationInfoPanel::refresh);
    refresh();
    refreshMembers();
    if (!_conversation.isPublic()) {
        launchTask(this, loadMembers(), "load members");
    }
}

// Joins the kind and the creation date with a middle dot. Any type other than voice is worded as a
// channel. The locale is fixed to Russian, so the month name does not depend on the system
// language.
QString ConversationInfoPanel::subtitle(const Conversation &conversation)
{
    QString kind;
    if (conversation.type() == ConversationType::voice)
        kind = conversation.isPublic() ? QStringLiteral("Публичный голосовой") : QStringLiteral("Приватный голосовой");
    else
        kind = conversation.isPublic() ? QStringLiteral("Публичный канал") : QStringLiteral("Приватный канал");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The quotes make QLocale copy the year suffix as literal text instead of reading it as part
    // of the pattern.
    const QString date = russian.toString(conversation.createdAt().date(), QStringLiteral("d MMM yyyy 'г.'"));
    return kind + QStringLiteral(" · ") + QStringLiteral("Создан ") + date;
}

void ConversationInfoPanel::setConversation(const Conversation &conversation)
{
    const bool another = conversation.id() != _conversation.id();
    // Replaced before loadMembers() is called, because that coroutine takes the id from
    // _conversation as soon as it starts. The comparison above needs the old value, so it has to
    // come first.
    _conversation = conversation;
    if (another) {
        if (_conversation.isPublic()) {
            // A reply still on its way belongs to the old conversation.
            ++_loadGeneration;
            _members.clear();
            // Cleared by hand, because the reply that would have cleared the flag is now going to
            // be dropped.
            _loading = false;
            _error.reset();
        } else {
            launchTask(this, loadMembers(), "load members");
        }
    }
    refresh();
    refreshMembers();
}

// Loads the members of the conversation shown at the time of the call. Example: loading A takes
// generation 1 and switching to private B takes 2; when A's reply arrives, 1 differs from 2, so it
// is dropped and _loading stays set for B's own reply to clear.
QCoro::Task<> ConversationInfoPanel::loadMembers()
{
    QPointer<ConversationInfoPanel> self(this);
    const quint64 generation = ++_loadGeneration;
    const QString conversationId = _conversation.id();
    _loading = true;
    _error.reset();
    refreshMembers();
    // The local shared pointer keeps the provider alive through the await, even if the panel and
    // its _deps go away meanwhile.
    const std::shared_ptr<ConversationMembersProvider> holder = _deps.members;
    if (!holder)
        co_return;
    auto loading = holder->members(conversationId);
    const Result<QList<ConversationMember>> result = co_await std::move(loading);
    // Gone, or showing another conversation (or a newer load of this one).
    if (!self || _loadGeneration != generation || _conversation.id() != conversationId)
        co_return;
    // An empty list is a success and simply gives no rows; only a failed result sets the error
    // that refreshMembers() shows in their place.
    if (result.isFailure())
        _error = QStringLiteral("Не удалось загрузить участников");
    else
        _members = *result.data();
    _loading = false;
    refreshMembers();
}

// Kept apart from refreshMembers(), so a change of permissions does not throw away and rebuild the
// member tiles.
void ConversationInfoPanel::refresh()
{
    // The icon is drawn for the widget's own pixel ratio, so that it stays sharp on a scaled
    // display.
    const qreal ratio = devicePixelRatioF();
    const QColor iconColor = appColors(this).textSecondary;
    _kindIcon->setPixmap(appIconPixmap(_conversation.isPublic() ? QStringLiteral("tag_hash") : QStringLiteral("lock"),
        kInfoKindIconSize, iconColor, ratio));
    _name->setText(_conversation.name());
    _subtitle->setText(subtitle(_conversation));
    _settings->setVisible(_deps.tags.permissions().canEditConversation());
    _publicLine->setVisible(_conversation.isPublic());
}

// Rebuilds the tiles from scratch on each call instead of comparing lists, so it can be called
// after any change to the member state.
void ConversationInfoPanel::refreshMembers()
{
    _progress->setVisible(_loading);
    const bool isPrivate = !_conversation.isPublic();
    _membersHeading->setVisible(isPrivate);
    // Three members give the heading with (3) after it; an empty list, as before the first reply,
    // leaves the count out.
    _membersHeading->setText(
        _members.isEmpty() ? QStringLiteral("Участники") : QStringLiteral("Участники (%1)").arg(_members.size()));
    _errorLabel->setVisible(isPrivate && _error.has_value());
    // deleteLater() waits for the event loop, so a tile whose tap handler leads to a rebuild is
    // not destroyed while that handler is still running.
    for (QWidget *row : std::as_const(_rows))
        row->deleteLater();
    // Emptied at once, so memberRows() does not list tiles that are waiting for deletion.
    _rows.clear();
    if (!isPrivate || _error)
        return;
    for (const ConversationMember &member : std::as_const(_members)) {
        // The panel is only the tile's first parent: adding it to the list layout moves it into
        // the scrolled body. Each tile gets its own copy of the onMember callback.
        auto *tile = new InfoMemberTile(member, &_deps.presence, &_deps.images, _actions.onMember, this);
        _memberList->addWidget(tile);
        _rows << tile;
    }
}

#include "moc_conversation_info_panel.cpp"
