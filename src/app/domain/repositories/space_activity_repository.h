#pragma once

#include "domain/entities/space_activity_summary.h"

#include <QList>
#include <QCoro/QCoroTask>

class SpaceActivityRepository
{
public:
    virtual ~SpaceActivityRepository() = default;
    [[nodiscard]] virtual QCoro::Task<QList<SpaceActivitySummary>> getActivitySummary() = 0;
};
