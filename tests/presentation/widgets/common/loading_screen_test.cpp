/*
 * Tests a loading screen in its two states: loading, with a spinner and a message, and error, with
 * an icon, a text and a retry button. Each test builds the screen, shows it and reads its parts
 * through accessors; show() comes first because isVisible() is false for a child of an unshown
 * window. Later steps switch a live screen over through setErrorText and setRetryAction and check
 * the same parts again.
 */
#include "presentation/widgets/common/loading_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_logo.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include "virtual_clock.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "qstring_printer.h"

namespace {
class LoadingScreenTest : public ::testing::Test
{
protected:
    // As a fixture member it is created before the test body builds a screen and destroyed after
    // that screen is gone.
    ScopedVirtualClock virtualClock;
};
} // namespace

TEST_F(LoadingScreenTest, ShowsSpinnerAndMessage)
{
    struct Case
    {
        // Without a message the screen falls back to its built-in text; a given message is shown
        // unchanged.
        std::optional<QString> message;
        QString shown;
    };
    const std::vector<Case> cases = {
        { std::nullopt, QStringLiteral("Загрузка...") },
        { QStringLiteral("Загружаем пространства..."), QStringLiteral("Загружаем пространства...") },
    };
    for (const Case &c : cases) {
        LoadingScreen screen(c.message);
        screen.resize(400, 500);
        screen.show();
        EXPECT_EQ(screen.messageLabel()->text(), c.shown);
        EXPECT_TRUE(screen.messageLabel()->isVisible());
        EXPECT_TRUE(screen.spinner()->isVisible());
        EXPECT_TRUE(screen.spinner()->isSpinning());
        EXPECT_EQ(screen.logo()->size(), QSize(80, 80));
        EXPECT_FALSE(screen.isShowingError());
        EXPECT_FALSE(screen.errorLabel()->isVisible());
        EXPECT_FALSE(screen.errorIcon()->isVisible());
        EXPECT_FALSE(screen.retryButton()->isVisible());
    }
}

TEST_F(LoadingScreenTest, ErrorShowsRetryInsteadOfSpinner)
{
    int retries = 0;
    // The action captures retries by reference, so the counter is declared first and outlives the
    // screen.
    LoadingScreen screen(QStringLiteral("Loading..."),
        QStringLiteral("Не удалось загрузить пространства. Повторите попытку."), [&] { ++retries; });
    screen.resize(400, 500);
    screen.show();
    EXPECT_TRUE(screen.isShowingError());
    EXPECT_FALSE(screen.spinner()->isVisible());
    EXPECT_FALSE(screen.spinner()->isSpinning());
    EXPECT_FALSE(screen.messageLabel()->isVisible());
    EXPECT_TRUE(screen.errorIcon()->isVisible());
    EXPECT_TRUE(screen.errorLabel()->isVisible());
    EXPECT_EQ(screen.errorLabel()->text(), QStringLiteral("Не удалось загрузить пространства. Повторите попытку."));
    ASSERT_TRUE(screen.retryButton()->isVisible());
    EXPECT_EQ(screen.retryButton()->text(), QStringLiteral("Повторить"));
    EXPECT_EQ(screen.retryButton()->iconName(), QStringLiteral("refresh"));

    // Two clicks must give two calls: the button stays usable after the first one, as nothing here
    // clears the error yet.
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 2);

    // Back to loading once the error is gone.
    screen.setErrorText(std::nullopt);
    EXPECT_TRUE(screen.spinner()->isVisible());
    EXPECT_FALSE(screen.retryButton()->isVisible());
    // The message passed to the constructor survives the error state.
    EXPECT_EQ(screen.messageLabel()->text(), QStringLiteral("Loading..."));
}

TEST_F(LoadingScreenTest, RetryWithoutActionIsDisabled)
{
    LoadingScreen screen(std::nullopt, QStringLiteral("Ошибка"));
    screen.show();
    EXPECT_TRUE(screen.retryButton()->isVisible());
    EXPECT_FALSE(screen.retryButton()->isEnabled());
    int retries = 0;
    // Setting an action on the shown screen must enable the button at once, without rebuilding it.
    screen.setRetryAction([&] { ++retries; });
    EXPECT_TRUE(screen.retryButton()->isEnabled());
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
}
