#pragma once

#include "domain/entities/member_profile_data.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/space_member.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AuthProvider;
class ConversationsProvider;
class GuestProfilePanel;
class MemberProfilePanel;
class MemberProfileProvider;
class Message;
class NetworkImageCache;
class PresenceProvider;
class CallOverview;
class SpaceMembersProvider;
class SpaceTagMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;
class QWidget;

// The main screen's handling of taps on people: a member row, a message
// author, a mention. A profile opens beside the conversation pane when the
// window has room for it, else in a bottom sheet; call guests go to the call
// screens' guest sheet. It also builds the right-hand profile panel and runs
// its write and call actions.
class MainScreenMemberProfile : public QObject
{
    Q_OBJECT
public:
    // Side panel, divider and the pane's least width, taken from the window.
    static constexpr int kReservedWidth = 240 + 5 + 400;
    static constexpr int kPanelMinWidth = 300;
    static constexpr qreal kSheetInitial = 0.55;
    static constexpr qreal kSheetMin = 0.3;
    static constexpr qreal kSheetMax = 0.85;

    // The holders it reads.
    struct Dependencies
    {
        AuthProvider &auth;
        SpacesProvider &spaces;
        SpaceMembersProvider &members;
        ConversationsProvider &conversations;
        MemberProfileProvider &profiles;
        PresenceProvider &presence;
        SpaceTagsProvider &tags;
        NetworkImageCache &images;
        // The user's call in brief, for the profile's call action.
        CallOverview &calls;
        // The people of a tag mention; without it such a mention lists nobody.
        SpaceTagMembersProvider *tagMembers = nullptr;
        // The call's guests, call views: their sheet over `context` when the
        // running call has this guest (says whether it showed), and the
        // right-hand panel for a guest (none for anyone else). Without them
        // everyone gets the member profile.
        std::function<bool(QWidget *context, const QString &displayName, const QString &userId)> showGuestSheet {};
        std::function<GuestProfilePanel *(const MemberProfileData &profile, std::function<void()> onClose)>
            guestPanel {};
    };

    MainScreenMemberProfile(Dependencies deps, std::function<int()> windowWidth, QWidget *host);

    static bool hasRoomForPanel(int windowWidth) { return windowWidth - kReservedWidth >= kPanelMinWidth; }

    void onUserProfileTap(
        const QString &userId, const QString &username, const QString &displayName, const QString &imageUrl = {});
    void onUserProfileTapMobile(
        const QString &userId, const QString &username, const QString &displayName, const QString &imageUrl = {});
    void onAuthorTap(const Message &message);
    void onAuthorTapMobile(const Message &message);
    void onMentionTap(const MentionDetail &mention);
    void onMentionTapMobile(const MentionDetail &mention);

    MemberProfileData resolveProfileData(const Message &message) const;
    // The right-hand panel of the wide layout for the profile the holder shows:
    // the guest panel for a guest of the current call or a "g_" id, else the
    // member profile panel.
    QWidget *buildMemberProfilePanel(const MemberProfileData &profile, MemberProfileProvider *holder);

    void performWriteMessage(const MemberProfileData &profile);
    [[nodiscard]] QCoro::Task<> performCall(MemberProfileData profile);
    // The direct chat with the person in the current space.
    std::optional<QString> findDmConversationId(const QString &userId) const;

    // The members sheet of a group mention, given its title and the members
    // still being loaded; without it such taps do nothing.
    std::function<void(const QString &title, QCoro::Task<QList<SpaceMember>> members)> showMentionMembersSheet;
    // Asked before a call replaces a running call or voice channel: the
    // switch question over the host unless replaced; without it nothing
    // replaces them.
    std::function<QCoro::Task<bool>()> confirmMediaSwitch;

    // The sheet opened last, while it is open (for the host and the tests).
    QWidget *openSheet() const { return _sheet; }

private:
    std::optional<QString> currentSpaceId() const;
    QString currentUserId() const;
    bool hasRoom() const;
    bool isGuestShown(const QString &displayName, const QString &userId) const;
    // A loaded member, else the signed-in user, else nothing.
    std::optional<MemberProfileData> knownProfile(const QString &userId) const;
    MemberProfileData profileForUser(
        const QString &userId, const QString &username, const QString &displayName, const QString &imageUrl) const;
    MemberProfileData profileForMention(const MentionDetail &mention) const;
    void openProfile(const MemberProfileData &profile);
    void showProfileSheet(const MemberProfileData &opened, bool own);
    void showGroupMention(const MentionDetail &mention);

    Dependencies _deps;
    std::function<int()> _windowWidth;
    QPointer<QWidget> _host;
    QPointer<QWidget> _sheet;
};
