#include "presentation/providers/edit_space_provider.h"

#include "core/errors/error_text.h"
#include "core/events/event_bus.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"

#include <QPointer>

namespace {
const QString kOwner = QStringLiteral("owner");
const QString kAdmin = QStringLiteral("admin");
const QString kMember = QStringLiteral("member");
} // namespace

EditSpaceProvider::EditSpaceProvider(Dependencies dependencies, Space space, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
    , _space(std::move(space))
    , _batcher(this, [this] {
        if (!_isDisposed)
            emit changed();
    })
{
}

EditSpaceProvider::~EditSpaceProvider() = default;

bool EditSpaceProvider::canEdit() const
{
    return _role && (*_role == kOwner || *_role == kAdmin);
}

bool EditSpaceProvider::canManageAvatar() const
{
    return _role && *_role == kOwner;
}

void EditSpaceProvider::notify()
{
    if (!_isDisposed)
        _batcher.mark();
}

void EditSpaceProvider::dispose()
{
    _isDisposed = true;
}

QCoro::Task<> EditSpaceProvider::loadRole(QString userId)
{
    if (_isLoadingRole)
        co_return;
    if (!userId.isEmpty() && _space.ownerId() == userId) {
        _role = kOwner;
        notify();
        co_return;
    }
    QPointer<EditSpaceProvider> self(this);
    _isLoadingRole = true;
    _error.reset();
    notify();

    SpaceMembersQuery query;
    query.spaceId = _space.spaceId();
    query.filterUserIds = QStringList { userId };
    auto useCase = _deps.getMembers;
    QCoro::Task<Result<QList<SpaceMember>>> asking = useCase->execute(query);
    const Result<QList<SpaceMember>> result = co_await std::move(asking);
    if (!self)
        co_return;
    if (result.isSuccess()) {
        const QList<SpaceMember> &members = *result.data();
        _role = members.isEmpty() ? kMember : members.first().role();
    } else {
        _error = result.error().message();
        _role = kMember;
    }
    _isLoadingRole = false;
    notify();
}

QCoro::Task<bool> EditSpaceProvider::saveSpace(QString name, QString slug, QString description)
{
    if (_isSaving || _isUploadingAvatar)
        co_return false;
    QPointer<EditSpaceProvider> self(this);
    _isSaving = true;
    _error.reset();
    notify();

    SpaceUpdate update;
    update.spaceId = _space.spaceId();
    update.avatarFileId = _uploadedAvatarFileId;
    update.clearAvatar = _avatarRemovalPending;
    update.name = name;
    update.slug = slug;
    update.description = description;
    auto useCase = _deps.updateSpace;
    EventBus &bus = _deps.bus;
    std::optional<Result<Space>> result;
    QString thrown;
    try {
        QCoro::Task<Result<Space>> saving = useCase->execute(update);
        result = co_await std::move(saving);
    } catch (const std::exception &e) {
        thrown = errorTextForm(e);
    }
    if (!self)
        co_return result && result->isSuccess();
    if (!result) {
        _error = QStringLiteral("Error saving space: ") + thrown;
        _isSaving = false;
        notify();
        co_return false;
    }
    if (result->isFailure()) {
        _error = result->error().message();
        _isSaving = false;
        notify();
        co_return false;
    }
    _space = *result->data();
    _pendingAvatarBytes.reset();
    _uploadedAvatarFileId.reset();
    _uploadedAvatarBytes.reset();
    _avatarRemovalPending = false;
    bus.publish<SpaceUpdatedEvent>(_space);
    _isSaving = false;
    notify();
    co_return true;
}

QCoro::Task<> EditSpaceProvider::uploadAvatar(QByteArray bytes)
{
    if (_isSaving || !canManageAvatar())
        co_return;
    QPointer<EditSpaceProvider> self(this);
    const quint64 operation = ++_avatarOperation;
    _isUploadingAvatar = true;
    _pendingAvatarBytes = bytes;
    _avatarRemovalPending = false;
    _error.reset();
    notify();

    auto useCase = _deps.uploadAvatar;
    std::optional<Result<QString>> result;
    QString thrown;
    try {
        QCoro::Task<Result<QString>> uploading = useCase->execute(bytes, _space.spaceId());
        result = co_await std::move(uploading);
    } catch (const std::exception &e) {
        thrown = errorTextForm(e);
    }
    if (!self || _avatarOperation != operation)
        co_return;
    if (result && result->isSuccess()) {
        _uploadedAvatarFileId = *result->data();
        _uploadedAvatarBytes = bytes;
    } else {
        // The circle shows what the next save applies: an earlier upload's
        // image when its file id is still held, else the stored avatar.
        _pendingAvatarBytes = _uploadedAvatarFileId ? _uploadedAvatarBytes : std::nullopt;
        _error = result ? result->error().message() : QStringLiteral("Ошибка при загрузке аватара: ") + thrown;
    }
    _isUploadingAvatar = false;
    notify();
}

void EditSpaceProvider::markAvatarForRemoval()
{
    if (!canManageAvatar())
        return;
    // An upload still running is dropped when it ends, so it no longer counts as running.
    ++_avatarOperation;
    _isUploadingAvatar = false;
    _pendingAvatarBytes.reset();
    _uploadedAvatarFileId.reset();
    _uploadedAvatarBytes.reset();
    _avatarRemovalPending = true;
    _error.reset();
    notify();
}

#include "moc_edit_space_provider.cpp"
