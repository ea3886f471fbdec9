/*
 * Drives a stack of pages through named routes and directly pushed widgets, and checks that the
 * page list, the widget shown and the change signal agree. The fixture registers its routes as
 * factories, which run when a route is pushed. A page taken off the stack is deleted later, so
 * tests watch it through a QPointer and call flushDeletes() before expecting it gone. Most spies
 * are made after the set-up pushes, so they count just the change under test.
 */
#include "presentation/widgets/ui_kit/app_navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "widget_input.h"

namespace {
class AppNavigatorTest : public ::testing::Test
{
protected:
    AppNavigatorTest()
    {
        navigator.registerRoute(QStringLiteral("/welcome"), [this] {
            ++welcomeBuilt;
            return new QLabel(QStringLiteral("welcome"));
        });
        navigator.registerRoute(QStringLiteral("/main"), [] { return new QLabel(QStringLiteral("main")); });
    }
    // Runs before the navigator member is destroyed, so pages already waiting for deletion go
    // while it still exists.
    ~AppNavigatorTest() override { flushDeletes(); }

    // The cast holds because the pages in these tests are labels; a null page gives a null string
    // instead of a crash.
    static QString textOf(QWidget *page) { return page ? static_cast<QLabel *>(page)->text() : QString(); }

    AppNavigator navigator;
    int welcomeBuilt = 0;
};
} // namespace

TEST_F(AppNavigatorTest, PushAndPopShowTheTopPage)
{
    QSignalSpy changed(&navigator, &AppNavigator::currentPageChanged);
    QWidget *welcome = navigator.pushNamed(QStringLiteral("/welcome"));
    auto *details = new QLabel(QStringLiteral("details"));
    navigator.push(details);

    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.currentPage(), details);
    EXPECT_EQ(navigator.currentWidget(), details);
    // ASSERT rather than EXPECT, since at(1) below needs two entries; the signal's first argument
    // is the page that has become current.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<QWidget *>(), details);

    QPointer<QWidget> popped(details);
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(navigator.currentPage(), welcome);
    EXPECT_EQ(navigator.currentWidget(), welcome);
    EXPECT_FALSE(popped.isNull()); // deleted later, not during the pop
    flushDeletes();
    EXPECT_TRUE(popped.isNull());

    // The last page stays.
    EXPECT_FALSE(navigator.pop());
    EXPECT_EQ(navigator.depth(), 1);
    // Two pushes and one pop; the refused pop emits nothing.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(AppNavigatorTest, UnknownRouteChangesNothing)
{
    navigator.pushNamed(QStringLiteral("/welcome"));
    QSignalSpy changed(&navigator, &AppNavigator::currentPageChanged);
    EXPECT_EQ(navigator.pushNamed(QStringLiteral("/nowhere")), nullptr);
    // These two also take pages away, so an unknown route must be rejected before the stack is
    // touched; the depth, the page and the silent signal below check that.
    EXPECT_EQ(navigator.replaceNamed(QStringLiteral("/nowhere")), nullptr);
    EXPECT_EQ(navigator.pushNamedAndRemoveAll(QStringLiteral("/nowhere")), nullptr);
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(textOf(navigator.currentPage()), QStringLiteral("welcome"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(AppNavigatorTest, ReplaceSwapsOnlyTheTopPage)
{
    QWidget *bottom = navigator.pushNamed(QStringLiteral("/welcome"));
    QPointer<QWidget> top = new QLabel(QStringLiteral("sign-in"));
    navigator.push(top);

    QSignalSpy changed(&navigator, &AppNavigator::currentPageChanged);
    QWidget *main = navigator.replaceNamed(QStringLiteral("/main"));
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.pages(), (QList<QWidget *> { bottom, main }));
    EXPECT_EQ(navigator.currentWidget(), main);
    // One signal covers the removal and the arrival, so listeners are told of no intermediate
    // page.
    EXPECT_EQ(changed.count(), 1);
    flushDeletes();
    EXPECT_TRUE(top.isNull());

    // On an empty navigator replace behaves as push.
    AppNavigator empty;
    auto *page = new QLabel;
    empty.replace(page);
    EXPECT_EQ(empty.depth(), 1);
    EXPECT_EQ(empty.currentPage(), page);
}

TEST_F(AppNavigatorTest, PushAndRemoveAllLeavesOnePage)
{
    QPointer<QWidget> a = navigator.pushNamed(QStringLiteral("/welcome"));
    QPointer<QWidget> b = new QLabel(QStringLiteral("b"));
    QPointer<QWidget> c = new QLabel(QStringLiteral("c"));
    navigator.push(b);
    navigator.push(c);

    QSignalSpy changed(&navigator, &AppNavigator::currentPageChanged);
    QWidget *main = navigator.pushNamedAndRemoveAll(QStringLiteral("/main"));
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.currentPage(), main);
    EXPECT_EQ(navigator.count(), 1); // the stacked widget holds only the new page
    // Three pages leave and one arrives, yet the change is announced once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(navigator.canPop());
    flushDeletes();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(c.isNull());

    // Again with the current page itself: it stays, nothing is deleted.
    QPointer<QWidget> kept = main;
    navigator.pushAndRemoveAll(main);
    flushDeletes();
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(AppNavigatorTest, PageDeletedElsewhereLeavesTheStack)
{
    QWidget *welcome = navigator.pushNamed(QStringLiteral("/welcome"));
    auto *top = new QLabel(QStringLiteral("top"));
    navigator.push(top);
    QSignalSpy changed(&navigator, &AppNavigator::currentPageChanged);
    // Deleted outright, not popped. The navigator has to notice during the destruction itself, as
    // no flushDeletes() follows before the checks.
    delete top;
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.currentPage(), welcome);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QWidget *>(), welcome);
}

TEST_F(AppNavigatorTest, PagesFindTheirNavigator)
{
    QWidget *page = navigator.pushNamed(QStringLiteral("/welcome"));
    auto *child = new QLabel(page);
    // The lookup works from a nested widget as well as from the page itself, and a widget outside
    // a navigator gives null.
    EXPECT_EQ(AppNavigator::of(child), &navigator);
    EXPECT_EQ(AppNavigator::of(page), &navigator);
    QLabel loose;
    EXPECT_EQ(AppNavigator::of(&loose), nullptr);
    EXPECT_EQ(welcomeBuilt, 1);
}

TEST_F(AppNavigatorTest, APagePushedFromAWidgetGoesOnItsNavigatorOrIsDropped)
{
    QWidget *welcome = navigator.pushNamed(QStringLiteral("/welcome"));
    auto *child = new QWidget(welcome);
    auto *details = new QLabel(QStringLiteral("details"));
    AppNavigator::pushFrom(child, details);
    EXPECT_EQ(navigator.currentPage(), details);

    // Outside any navigator the page goes, later.
    QWidget loose;
    QPointer<QWidget> orphan(new QLabel(QStringLiteral("orphan")));
    // pushFrom() takes over the page even when it finds no navigator, so the caller must not
    // delete it as well.
    AppNavigator::pushFrom(&loose, orphan);
    EXPECT_FALSE(orphan.isNull());
    flushDeletes();
    EXPECT_TRUE(orphan.isNull());
    EXPECT_EQ(navigator.depth(), 2);

    // A null page is ignored. The child now sits on the covered page, and the top one stays.
    AppNavigator::pushFrom(child, nullptr);
    EXPECT_EQ(navigator.currentPage(), details);
}
