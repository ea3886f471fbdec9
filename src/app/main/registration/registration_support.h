#pragma once

#include "core/di/service_locator.h"

#include <memory>

namespace registration {

// The registry may destroy its objects in any order; an object that only
// points at others keeps them alive until it is gone itself.
template <typename T, typename... Owners> std::shared_ptr<T> keepingAlive(T *object, Owners... owners)
{
    return std::shared_ptr<T>(object, [owners...](T *doomed) { delete doomed; });
}

// A use case built from one registered dependency at its first lookup.
template <typename UseCase, typename Dependency> void registerBuilderOver(ServiceLocator &locator)
{
    locator.registerFactory<UseCase>([&locator] { return std::make_shared<UseCase>(locator.getShared<Dependency>()); });
}

} // namespace registration
