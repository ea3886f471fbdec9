#pragma once

#include <QString>

#include <optional>

class SpacesProvider;

// The attachment limits of one space: the largest chat file in bytes and the
// most attachments per message (0: attachments are off). Absent: no limit.
struct AttachmentSpaceLimits
{
    std::optional<qint64> chatFileMaxSize;
    std::optional<int> chatAttachmentMaxCount;

    // The space listed under `spaceId` decides, even without limits; else the
    // current space when it is that space; else nothing is known.
    static AttachmentSpaceLimits of(const SpacesProvider *spaces, const std::optional<QString> &spaceId);

    static constexpr qint64 kFileCeiling = 104857600;
    // What a picked file may weigh: the space's maximum below the ceiling, else the ceiling.
    qint64 sizeCeiling() const;
};
