#include "core/di/service_locator.h"

#include <cxxabi.h>

QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type.name());
}

ServiceNotRegistered::ServiceNotRegistered(const QString &typeName)
    : std::logic_error(
          QStringLiteral("Service %1 not registered. Make sure to register it in ServiceRegistry.").arg(typeName).toStdString())
{
}

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

std::shared_ptr<void> ServiceLocator::lookup(std::type_index key, const std::type_info &type)
{
    if (auto it = _instances.find(key); it != _instances.end())
        return it->second;
    auto builder = _builders.find(key);
    if (builder == _builders.end())
        throw ServiceNotRegistered(demangledTypeName(type));
    // Copy the builder: it may register other types and rehash the table.
    auto build = builder->second;
    auto object = build();
    _instances[key] = object;
    return object;
}

void ServiceLocator::reset()
{
    _instances.clear();
    _builders.clear();
}
