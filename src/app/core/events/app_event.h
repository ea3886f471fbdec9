#pragma once

#include <QString>

#include <concepts>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

// Application events are plain structs. One that belongs to a family names the
// family's struct as `Base` and derives from it, so that listeners of the base
// hear it too. One whose log line should say more than its class name declares
// `QString textForm(const E &)` beside it.

namespace app_event_detail {
// The class name the compiler gives the type, without its namespaces.
QString unqualifiedName(const std::type_info &type);
} // namespace app_event_detail

template <typename E> const QString &eventName()
{
    static const QString name = app_event_detail::unqualifiedName(typeid(E));
    return name;
}

template <typename E>
concept EventWithTextForm = requires(const E &event)
{
    {
        textForm(event)
        } -> std::convertible_to<QString>;
};

template <typename E>
concept EventWithBase = requires
{
    typename E::Base;
};

// Builds an event from its own fields; a base it declares starts empty.
template <typename E, typename... Args> E makeEvent(Args &&...args)
{
    if constexpr (EventWithBase<E>)
        return E { typename E::Base {}, std::forward<Args>(args)... };
    else
        return E { std::forward<Args>(args)... };
}

// One event as the bus carries it: the struct, its class name and text form.
class AppEvent final
{
    struct Tag
    {
    };

public:
    template <typename E> static std::shared_ptr<const AppEvent> of(E event)
    {
        static_assert(!std::is_same_v<E, AppEvent>);
        auto value = std::make_shared<const E>(std::move(event));
        auto result = std::make_shared<AppEvent>(Tag {});
        result->_name = &eventName<E>();
        result->_text = [](const void *typed) { return textOf(*static_cast<const E *>(typed)); };
        addViews<E>(value.get(), result->_views);
        result->_value = std::move(value);
        return result;
    }

    explicit AppEvent(Tag) { }

    const QString &className() const { return *_name; }
    // Its class's text form, else "AppEvent(" + the class name + ")".
    QString toString() const { return _text(_views.front().value); }

    // The event as an E when it is an E or belongs to E's family; else null.
    template <typename E> const E *as() const
    {
        for (const View &view : _views) {
            if (view.type == std::type_index(typeid(E)))
                return static_cast<const E *>(view.value);
        }
        return nullptr;
    }

private:
    struct View
    {
        std::type_index type;
        const void *value;
    };

    template <typename E> static QString textOf(const E &event)
    {
        if constexpr (EventWithTextForm<E>)
            return textForm(event);
        else
            return QStringLiteral("AppEvent(") + eventName<E>() + QLatin1Char(')');
    }

    template <typename E> static void addViews(const E *event, std::vector<View> &views)
    {
        views.push_back(View { std::type_index(typeid(E)), event });
        if constexpr (EventWithBase<E>) {
            using Base = typename E::Base;
            static_assert(std::is_base_of_v<Base, E> && !std::is_same_v<Base, E>);
            addViews<Base>(static_cast<const Base *>(event), views);
        }
    }

    const QString *_name = nullptr;
    QString (*_text)(const void *) = nullptr;
    std::vector<View> _views;
    std::shared_ptr<const void> _value;
};

using AppEventPtr = std::shared_ptr<const AppEvent>;
