/*
 * Keeps one shared object per type and builds it on demand. A lookup returns the stored object or
 * runs the registered builder and stores its result; the order of storing is recorded so that
 * teardown can run backwards.
 */
#include "core/di/service_locator.h"

#include <cxxabi.h>

QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter; on failure
    // the raw name is returned.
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
    ++_lookups;
    if (auto it = _instances.find(key); it != _instances.end())
        return it->second;
    auto builder = _builders.find(key);
    if (builder == _builders.end())
        throw ServiceNotRegistered(demangledTypeName(type));
    // Copy the builder: it may register other types and rehash the table.
    auto build = builder->second;
    auto object = build();
    // Stored only after the builder returns, so whatever it looked up itself is already listed
    // earlier and is released later. A builder that throws leaves no entry, and the next lookup
    // runs it again.
    store(key, object);
    return object;
}

void ServiceLocator::store(std::type_index key, std::shared_ptr<void> object)
{
    const bool replacing = _instances.count(key) > 0;
    _instances[key] = std::move(object);
    // A replaced object takes a new place at the end, which keeps each key in the list once.
    if (replacing)
        std::erase(_made, key);
    _made.push_back(key);
}

void ServiceLocator::tearDown()
{
    // With the builders gone, a lookup from a destructor cannot create a new object halfway
    // through.
    _builders.clear();
    while (!_made.empty()) {
        const std::type_index key = _made.back();
        _made.pop_back();
        // Taken out first: a destructor may look something else up.
        std::shared_ptr<void> doomed = std::move(_instances[key]);
        _instances.erase(key);
        doomed.reset();
    }
    _instances.clear();
}
