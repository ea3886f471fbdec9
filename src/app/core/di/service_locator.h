#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

QString demangledTypeName(const std::type_info &type);

class ServiceNotRegistered : public std::logic_error
{
public:
    explicit ServiceNotRegistered(const QString &typeName);
};

// Process-wide registry keyed by the requested type. Every entry is a single
// instance: a builder runs at most once, on the first lookup of its type.
class ServiceLocator
{
public:
    static ServiceLocator &instance();

    template<typename T>
    void registerSingleton(std::shared_ptr<T> object)
    {
        store(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(object)));
    }

    // Takes ownership of a plain pointer (typical for QObjects without parent).
    template<typename T>
    void registerSingleton(T *object)
    {
        registerSingleton<T>(std::shared_ptr<T>(object));
    }

    template<typename T>
    void registerFactory(std::function<std::shared_ptr<T>()> builder)
    {
        _builders[std::type_index(typeid(T))] = [b = std::move(builder)]() -> std::shared_ptr<void> {
            return std::static_pointer_cast<void>(b());
        };
    }

    template<typename T>
    T *get()
    {
        return static_cast<T *>(lookup(std::type_index(typeid(T)), typeid(T)).get());
    }

    template<typename T>
    std::shared_ptr<T> getShared()
    {
        return std::static_pointer_cast<T>(lookup(std::type_index(typeid(T)), typeid(T)));
    }

    template<typename T>
    bool isRegistered() const
    {
        ++_lookups;
        const std::type_index key(typeid(T));
        return _instances.count(key) || _builders.count(key);
    }

    // Every get, getShared and isRegistered so far: once start-up has run,
    // nothing should ask any more.
    quint64 lookupCount() const { return _lookups; }

    // Releases every object in the reverse order of its making (a ready
    // object counts as made when registered, a built one when first looked
    // up), so each goes before what it was built from; then forgets the
    // builders. Run while the event loop and the clock still live.
    void tearDown();
    // Forgets everything; for tests that need a clean registry.
    void reset() { tearDown(); }

private:
    std::shared_ptr<void> lookup(std::type_index key, const std::type_info &type);
    void store(std::type_index key, std::shared_ptr<void> object);

    std::unordered_map<std::type_index, std::shared_ptr<void>> _instances;
    // Keys of _instances in the order their objects were made.
    std::vector<std::type_index> _made;
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>()>> _builders;
    mutable quint64 _lookups = 0;
};
