#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/member_profile_data.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class GetUserPublicProfileUseCase;
class ServerEventStream;
struct UserProfileChange;

// The member profile panel's state: which profile is shown and whether a
// fresh copy is being fetched. Opening a profile shows what the caller knows
// at once and then refreshes it from the server; the person shown changing
// their names or avatar is shown changed at once.
class MemberProfileProvider : public QObject
{
    Q_OBJECT
public:
    MemberProfileProvider(EventBus &bus, ServerEventStream &serverEvents,
        std::shared_ptr<GetUserPublicProfileUseCase> getPublicProfile, QObject *parent = nullptr);
    ~MemberProfileProvider() override;

    const std::optional<MemberProfileData> &profile() const { return _profile; }
    bool isLoading() const { return _loading; }

    // Shows `profile`; with a space id, and unless the person is a call
    // guest, fetches the member's fresh profile too.
    void openProfile(MemberProfileData profile, std::optional<QString> spaceId = std::nullopt);
    // Closes the panel; notifies only when a profile was shown.
    void closeProfile();
    // Stops following the other right-hand panels.
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<> fetchFresh(QString spaceId, QString userId);
    void applyProfile(const UserProfileChange &change);

    EventBus &_bus;
    std::shared_ptr<GetUserPublicProfileUseCase> _getPublicProfile;
    std::optional<MemberProfileData> _profile;
    bool _loading = false;
    quint64 _fetchGeneration = 0;
    ChangeBatcher _changes;
    EventSubscription _panelSubscription;
    std::vector<EventSubscription> _profileSubscriptions;
};
