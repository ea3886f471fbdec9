#pragma once

#include "domain/entities/space_member.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class MemberProfileProvider;
class NetworkImageCache;
class PresenceProvider;
class QLabel;

namespace mention_members {
inline constexpr qreal kInitialFraction = 0.5;
inline constexpr qreal kMinFraction = 0.3;
inline constexpr qreal kMaxFraction = 0.85;

// "1 участник", "2 участника", "5 участников" (Russian plural of the count).
QString memberCountText(int count);
// Online members first, then by lower-cased display name, code by code.
QList<SpaceMember> sortedMembers(QList<SpaceMember> members, const std::function<bool(const QString &)> &isOnline);
} // namespace mention_members

// What the sheet uses of its neighbours; every part but `isOnline` may be absent.
struct MentionMembersSheetDependencies
{
    std::function<bool(const QString &userId)> isOnline;
    QPointer<MemberProfileProvider> profiles;
    // The current space's id, none when no space is selected.
    std::function<std::optional<QString>()> currentSpaceId;
    // Shows the call's guest sheet when the user is a guest of the current
    // call (then true); false when not.
    std::function<bool(QWidget *context, const QString &displayName, const QString &userId)> tryShowGuest;
    QPointer<NetworkImageCache> images;
};

// The members behind a group mention ("all", "here" or a tag), online first.
// The list arrives later (a tag's members may still be loading); it is fixed
// once it has arrived, while presence changes re-sort it.
class MentionMembersSheet : public DraggableSheet
{
    Q_OBJECT
public:
    enum class State { pending, failed, ready };

    MentionMembersSheet(QString title, MentionMembersSheetDependencies deps, QWidget *parent = nullptr);

    void setMembers(QList<SpaceMember> members);
    void setFailed();
    // Presence changed: re-sorts the list and moves the dots.
    void refreshPresence();

    State state() const { return _state; }
    QString titleText() const { return _title; }
    // The count line, the centred body text ("Нет участников", the failure), or empty.
    QString countText() const { return _countText; }
    QString bodyText() const { return _bodyText; }
    bool isShowingSpinner() const { return _state == State::pending; }
    // The members as shown, in order.
    const QList<SpaceMember> &shownMembers() const { return _shown; }
    bool showsOnlineDot(int row) const;
    // A tap on a row: closes the sheet, then the guest sheet or the profile.
    void tapMember(int row);

private:
    void rebuild();

    QString _title;
    MentionMembersSheetDependencies _deps;
    State _state = State::pending;
    QList<SpaceMember> _members;
    QList<SpaceMember> _shown;
    QList<bool> _dots;
    QString _countText;
    QString _bodyText;
};

// Opens the sheet over the window of `context` with the pending member list
// and completes when the sheet has closed. A failed list shows the failure
// text; a missing one counts as empty.
QCoro::Task<> showMentionMembersSheet(QPointer<QWidget> context, QCoro::Task<QList<SpaceMember>> members, QString title,
    MentionMembersSheetDependencies deps, QPointer<PresenceProvider> presence = {});
