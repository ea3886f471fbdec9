/*
 * Turns a tap on a person or mention into a profile view, a members sheet or nothing, and runs the
 * write and call actions offered there. Taps on people first offer the person to the guest sheet,
 * then resolve profile data from loaded holders, falling back to what the tap carried. The result
 * always goes to the profile holder; in a window without room for the panel a sheet is opened over
 * the host as well. Callbacks and coroutines can outlive the widgets they touch, so they hold
 * QPointers and check them before use.
 */
#include "presentation/screens/main/main_screen_member_profile.h"

#include "core/async/task_launcher.h"
#include "domain/entities/message.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/call_overview.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tag_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/calls/guest_profile_panel.h"
#include "presentation/widgets/calls/media_switch_confirmation.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "presentation/widgets/users/member_profile_panel.h"

#include <QWidget>

MainScreenMemberProfile::MainScreenMemberProfile(Dependencies deps, std::function<int()> windowWidth, QWidget *host)
    : QObject(host)
    , _deps(std::move(deps))
    , _windowWidth(std::move(windowWidth))
    , _host(host)
{
    // A default only: the member is public and can be replaced or emptied. performCall() refuses
    // to replace running media when it is empty.
    confirmMediaSwitch = [this] { return showMediaSwitchConfirmation(_host, _deps.calls.currentMediaActivityType()); };
}

std::optional<QString> MainScreenMemberProfile::currentSpaceId() const
{
    if (!_deps.spaces.currentSpace())
        return std::nullopt;
    return _deps.spaces.currentSpace()->spaceId();
}

QString MainScreenMemberProfile::currentUserId() const
{
    return _deps.auth.user() ? _deps.auth.user()->userId() : QString();
}

// With no width callback the width counts as 0, which means no room and so the sheet. A window of
// 945 leaves 945 - 645 = 300 and just fits; 944 does not.
bool MainScreenMemberProfile::hasRoom() const
{
    return hasRoomForPanel(_windowWidth ? _windowWidth() : 0);
}

// Not a pure query: when the callback finds a guest it has already shown the sheet, so a caller
// getting true must stop. Without the callback nobody is treated as a guest here.
bool MainScreenMemberProfile::isGuestShown(const QString &displayName, const QString &userId) const
{
    return _deps.showGuestSheet && _deps.showGuestSheet(_host, displayName, userId);
}

// The member list is searched first, so the signed-in user also gets the space member's data when
// listed there.
std::optional<MemberProfileData> MainScreenMemberProfile::knownProfile(const QString &userId) const
{
    for (const SpaceMember &member : _deps.members.members()) {
        if (member.userId() == userId)
            return MemberProfileData::fromSpaceMember(member);
    }
    if (_deps.auth.user() && _deps.auth.user()->userId() == userId)
        return MemberProfileData::fromUser(*_deps.auth.user());
    return std::nullopt;
}

MemberProfileData MainScreenMemberProfile::profileForUser(
    const QString &userId, const QString &username, const QString &displayName, const QString &imageUrl) const
{
    if (std::optional<MemberProfileData> known = knownProfile(userId))
        return *known;
    MemberProfileData minimal;
    minimal.userId = userId;
    minimal.displayName = displayName;
    minimal.username = username;
    // An empty URL leaves the image unset instead of storing an empty string.
    if (!imageUrl.isEmpty())
        minimal.imageUrl = imageUrl;
    return minimal;
}

// For someone not loaded, the mention text is all there is, so it serves as both display name and
// username. The first '@' is dropped: "@anna" becomes "anna".
MemberProfileData MainScreenMemberProfile::profileForMention(const MentionDetail &mention) const
{
    if (std::optional<MemberProfileData> known = knownProfile(mention.targetId()))
        return *known;
    QString name = mention.displayName();
    if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0)
        name.remove(at, 1);
    MemberProfileData data;
    data.userId = mention.targetId();
    data.displayName = name;
    data.username = name;
    return data;
}

MemberProfileData MainScreenMemberProfile::resolveProfileData(const Message &message) const
{
    if (std::optional<MemberProfileData> known = knownProfile(message.authorId()))
        return *known;
    return MemberProfileData::fromMessage(message.authorDisplayName(), message.authorId(), message.authorName(),
        message.authorAvatarUrl(), message.authorType() == QStringLiteral("bot"));
}

void MainScreenMemberProfile::openProfile(const MemberProfileData &profile)
{
    _deps.profiles.openProfile(profile, currentSpaceId());
}

// The narrow path is entered only after the guest check said no; the mobile handler repeats that
// check because it can also be called directly.
void MainScreenMemberProfile::onUserProfileTap(
    const QString &userId, const QString &username, const QString &displayName, const QString &imageUrl)
{
    if (isGuestShown(displayName, userId))
        return;
    if (!hasRoom()) {
        onUserProfileTapMobile(userId, username, displayName, imageUrl);
        return;
    }
    openProfile(profileForUser(userId, username, displayName, imageUrl));
}

void MainScreenMemberProfile::onUserProfileTapMobile(
    const QString &userId, const QString &username, const QString &displayName, const QString &imageUrl)
{
    if (isGuestShown(displayName, userId))
        return;
    const MemberProfileData profile = profileForUser(userId, username, displayName, imageUrl);
    // The holder gets the profile before the sheet is built, since the sheet reads its first
    // content from the holder and falls back to this copy.
    openProfile(profile);
    showProfileSheet(profile, userId == currentUserId());
}

void MainScreenMemberProfile::onAuthorTap(const Message &message)
{
    // Guests are matched by the author name here, while the profile fallback uses the author's
    // display name.
    if (isGuestShown(message.authorName(), message.authorId()))
        return;
    if (!hasRoom()) {
        onAuthorTapMobile(message);
        return;
    }
    openProfile(resolveProfileData(message));
}

void MainScreenMemberProfile::onAuthorTapMobile(const Message &message)
{
    if (isGuestShown(message.authorName(), message.authorId()))
        return;
    const MemberProfileData profile = resolveProfileData(message);
    openProfile(profile);
    showProfileSheet(profile, profile.userId == currentUserId());
}

// Only user mentions depend on the window width; the others go to the members sheet in both
// layouts. The narrow case is handed over before the empty-target check, which the mobile handler
// makes itself.
void MainScreenMemberProfile::onMentionTap(const MentionDetail &mention)
{
    const QString &type = mention.type();
    if (type == QLatin1String("user")) {
        if (!hasRoom()) {
            onMentionTapMobile(mention);
            return;
        }
        if (mention.targetId().isEmpty() || isGuestShown(mention.displayName(), mention.targetId()))
            return;
        openProfile(profileForMention(mention));
        return;
    }
    showGroupMention(mention);
}

void MainScreenMemberProfile::onMentionTapMobile(const MentionDetail &mention)
{
    if (mention.type() != QLatin1String("user")) {
        showGroupMention(mention);
        return;
    }
    if (mention.targetId().isEmpty() || isGuestShown(mention.displayName(), mention.targetId()))
        return;
    const MemberProfileData profile = profileForMention(mention);
    openProfile(profile);
    showProfileSheet(profile, profile.userId == currentUserId());
}

namespace {
// Wraps a list that is already at hand in the task type the sheet callback takes. The parameter is
// by value so the coroutine owns its list after the caller's is gone.
QCoro::Task<QList<SpaceMember>> listedMembers(QList<SpaceMember> members)
{
    co_return members;
}
} // namespace

void MainScreenMemberProfile::showGroupMention(const MentionDetail &mention)
{
    const QString &type = mention.type();
    // Other mention types are ignored, so everything past the "all" and "here" branches below is a
    // tag.
    if (type != QLatin1String("all") && type != QLatin1String("here") && type != QLatin1String("tag"))
        return;
    if (!showMentionMembersSheet)
        return;
    const QList<SpaceMember> loaded = _deps.members.members();
    if (type == QLatin1String("all")) {
        showMentionMembersSheet(QStringLiteral("Все участники"), listedMembers(loaded));
        return;
    }
    if (type == QLatin1String("here")) {
        QList<SpaceMember> online;
        for (const SpaceMember &member : loaded) {
            // A member with no known presence counts as not online and is left out.
            const std::optional<UserPresence> presence = _deps.presence.getPresence(member.userId());
            if (presence && presence->online())
                online << member;
        }
        showMentionMembersSheet(QStringLiteral("Участники онлайн"), listedMembers(online));
        return;
    }
    // The mention's own text is the title when its tag is not among the loaded ones.
    QString title = mention.displayName();
    for (const SpaceTag &tag : _deps.tags.tags()) {
        if (tag.id == mention.targetId()) {
            title = QStringLiteral("@") + tag.name + QStringLiteral(" — участники");
            break;
        }
    }
    showMentionMembersSheet(title,
        _deps.tagMembers ? _deps.tagMembers->membersWithTag(currentSpaceId(), mention.targetId()) : listedMembers({}));
}

// Builds a sheet that follows the holder: each change signal refreshes both the data and the
// actions. The sheet opens at 0.55 and may be dragged between 0.3 and 0.85.
void MainScreenMemberProfile::showProfileSheet(const MemberProfileData &opened, bool own)
{
    if (!_host)
        return;
    auto *sheet = new DraggableSheet(kSheetInitial, kSheetMin, kSheetMax);
    sheet->setObjectName(QStringLiteral("memberProfileSheet"));
    QPointer<DraggableSheet> guard(sheet);
    QPointer<MainScreenMemberProfile> self(this);
    QPointer<MemberProfileProvider> holder = &_deps.profiles;
    // Closing the sheet leaves the holder's profile open.
    const auto actionsFor = [guard, self, own](const MemberProfileData &shown) {
        MemberProfilePanel::Actions actions;
        actions.onClose = [guard] {
            if (guard)
                guard->dismiss();
        };
        if (own)
            return actions;
        actions.onWrite = [guard, self, shown] {
            if (guard)
                guard->dismiss();
            if (self)
                self->performWriteMessage(shown);
        };
        if (!shown.isBot) {
            actions.onCall = [guard, self, shown] {
                if (guard)
                    guard->dismiss();
                if (self) {
                    launchTask(self, self->performCall(shown), "call member");
                }
            };
        }
        return actions;
    };
    // Falls back to the profile the sheet was opened with when the holder is gone or has no
    // profile, so the panel is never left without data.
    const auto shownProfile = [holder, opened] { return holder && holder->profile() ? *holder->profile() : opened; };
    MemberProfilePanel::Dependencies panelDeps { _deps.presence, _deps.tags, _deps.images };
    const MemberProfileData first = shownProfile();
    auto *panel = new MemberProfilePanel(panelDeps, first, holder && holder->isLoading(), actionsFor(first));
    sheet->setContent(panel);
    // With the panel as context object, the connection ends when the panel is destroyed, which
    // keeps the raw panel pointer in the lambda valid.
    connect(holder, &MemberProfileProvider::changed, panel, [panel, holder, shownProfile, actionsFor] {
        const MemberProfileData shown = shownProfile();
        panel->setActions(actionsFor(shown));
        panel->setProfile(shown, holder && holder->isLoading());
    });
    _sheet = sheet;
    sheet->open(_host);
}

// Here closing means closing the holder's profile, unlike in the sheet. The guest factory is asked
// first and a null answer leads to the member panel, whose parent the caller has to set.
QWidget *MainScreenMemberProfile::buildMemberProfilePanel(
    const MemberProfileData &profile, MemberProfileProvider *holder)
{
    QPointer<MemberProfileProvider> guardHolder(holder);
    MemberProfilePanel::Actions actions;
    actions.onClose = [guardHolder] {
        if (guardHolder)
            guardHolder->closeProfile();
    };
    if (GuestProfilePanel *guest = _deps.guestPanel ? _deps.guestPanel(profile, actions.onClose) : nullptr)
        return guest;
    MemberProfilePanel::Dependencies panelDeps { _deps.presence, _deps.tags, _deps.images };
    const bool own = profile.userId == currentUserId();
    QPointer<MainScreenMemberProfile> self(this);
    if (!own) {
        // The profile is captured by value, so the action does not depend on what the holder shows
        // later. The action starts before the holder closes the profile.
        actions.onWrite = [self, guardHolder, profile] {
            if (self)
                self->performWriteMessage(profile);
            if (guardHolder)
                guardHolder->closeProfile();
        };
        if (!profile.isBot) {
            actions.onCall = [self, guardHolder, profile] {
                if (self) {
                    launchTask(self, self->performCall(profile), "call member");
                }
                if (guardHolder)
                    guardHolder->closeProfile();
            };
        }
    }
    return new MemberProfilePanel(panelDeps, profile, holder && holder->isLoading(), std::move(actions));
}

// Does nothing for a guest or without a current space, because the direct chat is opened within a
// space. A missing image is passed as an empty string.
void MainScreenMemberProfile::performWriteMessage(const MemberProfileData &profile)
{
    if (profile.isGuest())
        return;
    const std::optional<QString> spaceId = currentSpaceId();
    if (!spaceId || spaceId->isEmpty())
        return;
    launchTask(this,
        _deps.conversations.openDirectChatFromMember(
            profile.imageUrl.value_or(QString()), profile.userId, profile.displayName, *spaceId),
        "open direct chat");
}

// Takes the profile by value because the coroutine may wait for an answer long after the caller's
// copy is gone. Guests are not called. A running call or voice channel is replaced only after a
// yes.
QCoro::Task<> MainScreenMemberProfile::performCall(MemberProfileData profile)
{
    if (profile.isGuest())
        co_return;
    QPointer<MainScreenMemberProfile> self(this);
    QPointer<CallOverview> calls = &_deps.calls;
    if (calls->currentMediaActivityType() != MediaActivityType::none) {
        // Replacing what runs needs the user's yes; without a way to ask, nothing changes.
        if (!confirmMediaSwitch)
            co_return;
        QCoro::Task<bool> asking = confirmMediaSwitch();
        const bool yes = co_await std::move(asking);
        // While the question was open this object, its host or the call holder may have been
        // destroyed, so all three are checked again before anything is touched.
        if (!yes || !self || !self->_host || !calls)
            co_return;
    }
    // An existing direct chat is called by its conversation id. Otherwise the call starts without
    // a conversation and names the person and the space instead, which is why a missing space ends
    // it.
    if (const std::optional<QString> conversationId = findDmConversationId(profile.userId)) {
        calls->startCall(*conversationId, profile.imageUrl, profile.displayName);
        co_return;
    }
    const std::optional<QString> spaceId = currentSpaceId();
    if (!spaceId)
        co_return;
    calls->startCall(std::nullopt, profile.imageUrl, profile.displayName, profile.userId, *spaceId);
}

// Matches both the companion and the current space, so a chat with the same person in another
// space is not used. The first match wins.
std::optional<QString> MainScreenMemberProfile::findDmConversationId(const QString &userId) const
{
    const std::optional<QString> spaceId = currentSpaceId();
    if (!spaceId)
        return std::nullopt;
    for (const DirectChat &chat : _deps.conversations.directChats()) {
        // A chat not yet created on the server has no conversation to call in.
        if (chat.companion().id() == userId && chat.spaceId() == *spaceId
            && !chat.id().startsWith(QLatin1String("pending:")))
            return chat.id();
    }
    return std::nullopt;
}

#include "moc_main_screen_member_profile.cpp"
