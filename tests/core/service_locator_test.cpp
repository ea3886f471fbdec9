#include "core/di/service_locator.h"

#include <gtest/gtest.h>

namespace {
struct Widget
{
    int value = 0;
};
struct Interface
{
    virtual ~Interface() = default;
};
struct Impl : Interface
{
};
} // namespace

TEST(ServiceLocatorTest, BuilderRunsOnceAndIsReused)
{
    ServiceLocator locator;
    int runs = 0;
    locator.registerFactory<Widget>([&] {
        ++runs;
        return std::make_shared<Widget>();
    });
    EXPECT_TRUE(locator.isRegistered<Widget>());
    EXPECT_EQ(runs, 0);
    Widget *a = locator.get<Widget>();
    Widget *b = locator.get<Widget>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(runs, 1);
}

TEST(ServiceLocatorTest, ReadyObjectWinsOverBuilder)
{
    ServiceLocator locator;
    auto ready = std::make_shared<Widget>();
    bool built = false;
    locator.registerFactory<Widget>([&] {
        built = true;
        return std::make_shared<Widget>();
    });
    locator.registerSingleton<Widget>(ready);
    EXPECT_EQ(locator.get<Widget>(), ready.get());
    EXPECT_FALSE(built);
}

TEST(ServiceLocatorTest, NewBuilderAfterFirstLookupChangesNothing)
{
    ServiceLocator locator;
    locator.registerFactory<Widget>([] { return std::make_shared<Widget>(Widget{1}); });
    Widget *first = locator.get<Widget>();
    locator.registerFactory<Widget>([] { return std::make_shared<Widget>(Widget{2}); });
    EXPECT_EQ(locator.get<Widget>(), first);
    EXPECT_EQ(locator.get<Widget>()->value, 1);
}

TEST(ServiceLocatorTest, ReRegisteringReadyObjectReplaces)
{
    ServiceLocator locator;
    auto one = std::make_shared<Widget>(Widget{1});
    auto two = std::make_shared<Widget>(Widget{2});
    locator.registerSingleton<Widget>(one);
    locator.registerSingleton<Widget>(two);
    EXPECT_EQ(locator.get<Widget>(), two.get());
}

TEST(ServiceLocatorTest, KeyedByRequestedTypeAndSharedAcrossTypes)
{
    ServiceLocator locator;
    auto impl = std::make_shared<Impl>();
    locator.registerSingleton<Interface>(impl);
    locator.registerSingleton<Impl>(impl);
    EXPECT_EQ(locator.get<Interface>(), locator.get<Impl>());
}

TEST(ServiceLocatorTest, UnregisteredLookupFailsWithMessage)
{
    ServiceLocator locator;
    EXPECT_FALSE(locator.isRegistered<Widget>());
    try {
        locator.get<Widget>();
        FAIL() << "expected a failure";
    } catch (const ServiceNotRegistered &e) {
        EXPECT_STREQ(e.what(),
                     "Service (anonymous namespace)::Widget not registered. Make sure to register it in ServiceRegistry.");
    }
}

TEST(ServiceLocatorTest, FailingBuilderStoresNothing)
{
    ServiceLocator locator;
    int runs = 0;
    locator.registerFactory<Widget>([&]() -> std::shared_ptr<Widget> {
        if (++runs == 1)
            throw std::runtime_error("boom");
        return std::make_shared<Widget>();
    });
    EXPECT_THROW(locator.get<Widget>(), std::runtime_error);
    EXPECT_NE(locator.get<Widget>(), nullptr);
    EXPECT_EQ(runs, 2);
}
