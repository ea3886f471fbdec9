/*
 * Asynchronous fetch of space activity summaries, with no space id to narrow it.
 */
#pragma once

#include "domain/entities/space_activity_summary.h"

#include <QCoro/QCoroTask>
#include <QList>

class SpaceActivityRepository
{
public:
    virtual ~SpaceActivityRepository() = default;
    [[nodiscard]] virtual QCoro::Task<QList<SpaceActivitySummary>> getActivitySummary() = 0;
};
