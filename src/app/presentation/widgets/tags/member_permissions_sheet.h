#pragma once

#include "domain/entities/space_member.h"

class DraggableSheet;
class QWidget;
class SpaceTagsProvider;

// Opens, over the window of `context`, a sheet with the member's tags as the
// tags holder has them now: 60 % of the height at first, dragged between 30 %
// and 90 %. The permission list comes with the tag screens. Returns the open
// sheet, which deletes itself once closed.
DraggableSheet *showMemberPermissionsSheet(QWidget *context, SpaceTagsProvider *tags, const SpaceMember &member);
