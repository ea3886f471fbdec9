/*
 * Finds the attachment limits of a space by its id and turns them into a size a picked file may
 * have. The provider's list is searched first and its current space second; an unknown space gives
 * empty limits.
 */
#include "presentation/widgets/composer/attachment_space_limits.h"

#include "presentation/providers/spaces_provider.h"

#include <limits>

namespace {

AttachmentSpaceLimits attachmentLimitsOfSpace(const Space &space)
{
    AttachmentSpaceLimits result;
    if (!space.limits())
        return result;
    result.chatFileMaxSize = space.limits()->chatFileMaxSize();
    // Clamped before the cast, since a 64-bit count may not fit an int: 5000000000 becomes
    // 2147483647, while 0 stays 0.
    if (const std::optional<qint64> count = space.limits()->chatAttachmentMaxCount())
        result.chatAttachmentMaxCount = static_cast<int>(std::min<qint64>(*count, std::numeric_limits<int>::max()));
    return result;
}

} // namespace

AttachmentSpaceLimits AttachmentSpaceLimits::of(const SpacesProvider *spaces, const std::optional<QString> &spaceId)
{
    if (!spaces || !spaceId || spaceId->isEmpty())
        return {};
    for (const Space &space : spaces->spaces()) {
        if (space.spaceId() == *spaceId)
            return attachmentLimitsOfSpace(space);
    }
    if (spaces->currentSpace() && spaces->currentSpace()->spaceId() == *spaceId)
        return attachmentLimitsOfSpace(*spaces->currentSpace());
    return {};
}

qint64 AttachmentSpaceLimits::sizeCeiling() const
{
    // A maximum of 0 or less is ignored. 52428800 is returned as it is, while 209715200 gives the
    // ceiling, 104857600.
    if (chatFileMaxSize && *chatFileMaxSize > 0 && *chatFileMaxSize < kFileCeiling)
        return *chatFileMaxSize;
    return kFileCeiling;
}
