/*
 * Keeps the state of a profile edit and changes it through three coroutines. An upload leaves a
 * file id behind, the next save sends that id with the texts, and a successful save reloads the
 * profile and publishes it on the bus. Busy flags go up before the first await, and after each
 * await the QPointer is checked before a member is touched. State changes are marked in the
 * batcher, which emits changed().
 */
#include "presentation/providers/profile_provider.h"

#include "core/errors/error_text.h"
#include "core/events/event_bus.h"
#include "domain/events/profile_events.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/update_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"

#include <QPointer>

ProfileProvider::ProfileProvider(Dependencies deps, std::optional<User> initialProfile, QObject *parent)
    : QObject(parent)
    , _deps(std::move(deps))
    , _profile(std::move(initialProfile))
    , _changes(this, [this] { emit changed(); })
{
}

ProfileProvider::~ProfileProvider() = default;

void ProfileProvider::notify()
{
    _changes.mark();
}

void ProfileProvider::clearError()
{
    _error.reset();
    notify();
}

QCoro::Task<> ProfileProvider::loadProfile()
{
    if (_loading || !_deps.getProfile)
        co_return;
    QPointer<ProfileProvider> self(this);
    _loading = true;
    _error.reset();
    notify();
    auto useCase = _deps.getProfile;
    QCoro::Task<Result<User>> loading = useCase->execute();
    const Result<User> result = co_await std::move(loading);
    if (!self)
        co_return;
    if (result.isSuccess())
        _profile = *result.data();
    else
        _error = result.error().message();
    _loading = false;
    notify();
}

QCoro::Task<bool> ProfileProvider::saveProfile(QString firstName, QString lastName, QString timeZone)
{
    // An upload blocks the save because its file id is not known yet. A refused save returns false
    // and leaves the error as it was.
    if (_saving || _uploading || !_deps.updateProfile)
        co_return false;
    QPointer<ProfileProvider> self(this);
    _saving = true;
    _error.reset();
    notify();
    try {
        auto update = _deps.updateProfile;
        QCoro::Task<Result<UpdateProfileResult>> saving
            = update->execute(_pendingAvatarFileId, std::move(firstName), std::move(lastName), std::move(timeZone));
        const Result<UpdateProfileResult> saved = co_await std::move(saving);
        if (!self)
            co_return false;
        if (!saved.isSuccess()) {
            _error = saved.error().message();
            _saving = false;
            notify();
            co_return false;
        }
        // The preview and the file id are dropped only once the server took the save. After a
        // failed result both remain, so a retry sends the avatar again.
        _avatarPreview.reset();
        _pendingAvatarFileId.reset();
        auto reload = _deps.getProfile;
        std::optional<User> fresh;
        if (reload) {
            QCoro::Task<Result<User>> loading = reload->execute();
            const Result<User> loaded = co_await std::move(loading);
            // The save itself has succeeded by now, so the answer is true even with the holder
            // gone.
            if (!self)
                co_return true;
            if (loaded.isSuccess())
                fresh = *loaded.data();
        }
        // A missing getProfile and a failed reload end alike: the old profile stays, no event goes
        // out and the error is set, yet the save still returns true.
        if (fresh) {
            _profile = *fresh;
            _deps.bus.emitEvent(ProfileUpdatedEvent { *fresh });
        } else {
            _error = kReloadFailed;
        }
        _saving = false;
        notify();
        co_return true;
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        _error = QStringLiteral("Ошибка при сохранении: ") + errorTextForm(e);
        _saving = false;
        notify();
        co_return false;
    }
}

QCoro::Task<> ProfileProvider::uploadAvatar(QByteArray bytes)
{
    // A running upload does not block a new one; the generation below settles which of them
    // counts.
    if (_saving || !_deps.uploadAvatar)
        co_return;
    QPointer<ProfileProvider> self(this);
    const int generation = ++_uploadGeneration;
    _uploading = true;
    _avatarPreview = bytes;
    _error.reset();
    notify();
    std::optional<Result<QString>> outcome;
    std::optional<QString> unexpected;
    try {
        auto upload = _deps.uploadAvatar;
        QCoro::Task<Result<QString>> sending = upload->execute(std::move(bytes), kAvatarFileName);
        outcome = co_await std::move(sending);
    } catch (const std::exception &e) {
        unexpected = QStringLiteral("Ошибка при загрузке аватара: ") + errorTextForm(e);
    }
    // If upload 2 starts while 1 is waiting, the reply to 1 finds 1 != 2 and leaves without
    // touching anything. _uploading must stay true then, because upload 2 clears it.
    if (!self || generation != _uploadGeneration)
        co_return;
    if (outcome && outcome->isSuccess()) {
        _pendingAvatarFileId = *outcome->data();
    } else {
        _avatarPreview.reset();
        // `outcome` is empty when the upload threw, so its error may be read only if `unexpected`
        // is not set.
        _error = unexpected ? *unexpected : outcome->error().message();
    }
    _uploading = false;
    notify();
}

#include "moc_profile_provider.cpp"
