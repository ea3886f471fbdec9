/*
 * Keeps the one profile shown in the right-hand panel and brings it up to date from three sides:
 * the caller's data, a fetch from the server and the feed of profile changes. openProfile() stores
 * the caller's copy and announces the panel before it launches fetchFresh(). Replies are matched
 * by user id, while the fetch generation decides only who may end the loading state. Changes are
 * reported through the shared batcher.
 */
#include "presentation/providers/member_profile_provider.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/profile_change_feed.h"
#include "domain/events/right_panel_events.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"

#include <QPointer>

MemberProfileProvider::MemberProfileProvider(EventBus &bus, ServerEventStream &serverEvents,
    std::shared_ptr<GetUserPublicProfileUseCase> getPublicProfile, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _getPublicProfile(std::move(getPublicProfile))
    , _changes(this, [this] { emit changed(); })
{
    // Another right-hand panel takes the place of the profile; our own
    // openings come back here too and are ignored.
    _panelSubscription = _bus.on<RightPanelOpenedEvent>(
        [this](const RightPanelOpenedEvent &event) {
            if (event.type == RightPanelType::memberProfile)
                return;
            closeProfile();
        },
        this);
    _profileSubscriptions = followProfileChanges(
        serverEvents, bus, this, [this](const UserProfileChange &change) { applyProfile(change); });
}

MemberProfileProvider::~MemberProfileProvider() = default;

void MemberProfileProvider::applyProfile(const UserProfileChange &change)
{
    if (!_profile)
        return;
    // An empty result means the change does not alter the profile shown, so nothing is marked.
    if (std::optional<MemberProfileData> changed = change.applyTo(*_profile)) {
        _profile = std::move(*changed);
        _changes.mark();
    }
}

void MemberProfileProvider::openProfile(MemberProfileData profile, std::optional<QString> spaceId)
{
    // The id and the guest flag are read before the profile is moved away.
    const QString userId = profile.userId;
    const bool guest = profile.isGuest();
    _profile = std::move(profile);
    _bus.publish<RightPanelOpenedEvent>(RightPanelType::memberProfile);
    _changes.mark();
    if (guest || !spaceId || spaceId->isEmpty())
        return;
    launchTask(this, fetchFresh(*spaceId, userId), "fetch profile");
}

void MemberProfileProvider::closeProfile()
{
    if (!_profile)
        return;
    _profile.reset();
    _changes.mark();
}

void MemberProfileProvider::dispose()
{
    // Cancels the profile feed as well as the panel events. A fetch already running is not stopped
    // and may still update the profile.
    _panelSubscription.cancel();
    for (EventSubscription &subscription : _profileSubscriptions)
        subscription.cancel();
}

QCoro::Task<> MemberProfileProvider::fetchFresh(QString spaceId, QString userId)
{
    _loading = true; // announced with the opening
    // Opening A takes 1 and then B takes 2. A's late reply finds 1 against 2, fails the user check
    // below and leaves B's loading state on.
    const quint64 generation = ++_fetchGeneration;
    QPointer<MemberProfileProvider> self(this);
    auto useCase = _getPublicProfile;
    QCoro::Task<Result<User>> request = useCase->execute(spaceId, userId);
    const Result<User> result = co_await std::move(request);
    if (!self)
        co_return;
    // Only the newest fetch may end the loading state: an older reply must not
    // hide the spinner of the one still running.
    const bool newest = generation == _fetchGeneration;
    // The panel was closed or shows someone else by now, so the reply is dropped without a
    // notification.
    if (!_profile || _profile->userId != userId) {
        if (newest)
            _loading = false;
        co_return;
    }
    if (result.isSuccess() && result.data()->userId() != userId) {
        // A reply about someone else (or no one) must not replace the profile shown.
        consolePrint(lcPresentation(),
            QStringLiteral("MemberProfileProvider: Failed to fetch fresh profile: the reply names another user"));
    } else if (result.isSuccess()) {
        // Built from the profile shown now, not from the one passed at opening, so changes applied
        // during the fetch are part of its input.
        _profile = MemberProfileData::refreshed(*_profile, *result.data());
    } else {
        consolePrint(lcPresentation(),
            QStringLiteral("MemberProfileProvider: Failed to fetch fresh profile: ") + result.error().message());
    }
    if (newest)
        _loading = false;
    _changes.mark();
}

#include "moc_member_profile_provider.cpp"
