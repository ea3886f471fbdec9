#pragma once

#include "domain/entities/space_member.h"

class DraggableSheet;
class NetworkImageCache;
class QWidget;
class SpaceTagsProvider;

// Opens, over the window of `context`, a sheet with the member's tags and the
// permissions they grant, as the tags holder has them; it follows the holder
// while open and changes nothing. 60 % of the height at first, dragged between
// 30 % and 90 %. Returns the open sheet, which deletes itself once closed.
DraggableSheet *showMemberPermissionsSheet(
    QWidget *context, SpaceTagsProvider &tags, const SpaceMember &member, NetworkImageCache *images = nullptr);
