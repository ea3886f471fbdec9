#pragma once

#include "domain/entities/space_member.h"
#include "presentation/widgets/common/check_list_selector.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class SpaceMembersProvider;
class Timer;

// The searchable list of a space's members with a tick per row. The
// selection belongs to the screen: a toggle reports the new list and the
// screen shows it back through setSelectedUserIds. The selector loads through
// a member holder of its own (pages of 50), disposed with it.
class ConversationMemberSelector : public CheckListSelector
{
    Q_OBJECT
public:
    using MembersFactory = std::function<std::unique_ptr<SpaceMembersProvider>()>;

    struct Options
    {
        QString spaceId;
        std::optional<QString> currentUserId; // shows "Вы" and cannot be toggled
        QStringList selectedUserIds;
        std::function<void(QStringList)> onSelectionChanged;
        std::function<void(const SpaceMember &)> onMemberResolved;
        QSet<QString> excludedUserIds;
    };

    static constexpr int kPageLimit = 50;
    static constexpr qint64 kDebounceMs = 450;
    static constexpr int kMinQueryLength = 2;
    static constexpr int kAvatarSize = 36;

    ConversationMemberSelector(MembersFactory makeMembers, Options options, QWidget *parent = nullptr);
    ~ConversationMemberSelector() override;

    void setSelectedUserIds(const QStringList &ids) { setSelectedIds(ids); }
    void setSpaceId(const QString &spaceId);

    const QString &query() const { return _query; }
    QLabel *minLengthLine() const { return _minLength; }
    // The listed user ids, in order.
    QStringList listedUserIds() const { return listedIds(); }
    SpaceMembersProvider *membersProvider() const { return _members.get(); }

private:
    void onSearchChanged(const QString &text);
    void scheduleLoad(std::optional<QString> query);
    void rebuildList();

    Options _options;
    std::unique_ptr<SpaceMembersProvider> _members;
    QString _query;
    QLabel *_minLength = nullptr;
    Timer *_debounce = nullptr;
};
