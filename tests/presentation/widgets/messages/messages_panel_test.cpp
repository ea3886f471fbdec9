// The conversation pane's header inputs and empty state, the read-only
// message row and the hovered-message holder.
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/widgets/messages/message_bubble.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/elided_label.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "screen_holders.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Sets only the id and the name and leaves the other fields at their defaults, so a header check
// that uses this record depends on nothing but the name passed in.
Conversation paneRecord(const QString &name)
{
    Conversation::Fields fields;
    fields.id = QStringLiteral("c-1");
    fields.name = name;
    return Conversation(fields);
}

} // namespace

TEST(MessagesPanelTest, WithoutAConversationItOffersToChooseOneAndInNarrowModeToOpenTheList)
{
    EventBus bus;
    // Built on the bus, so the bus is declared first and destroyed last.
    ScreenHolders holders { bus };
    for (const bool narrow : { false, true }) {
        SCOPED_TRACE(narrow ? "narrow" : "wide");
        int opened = 0;
        MessagesPanel::Inputs inputs;
        inputs.narrow = narrow;
        // The lambda captures the counter by reference. The counter is declared above the panel,
        // so it is still there while the panel is destroyed.
        inputs.onOpenConversations = [&opened] { ++opened; };
        MessagesPanel panel(
            *holders.stores.store, *holders.rtc, holders.bus, holders.notifications, holders.stores.auth, inputs);
        EXPECT_TRUE(panel.isShowingEmptyState());
        EXPECT_EQ(panel.emptyLabel()->text(), QStringLiteral("Выберите беседу, чтобы начать общение"));
        // The panel itself is not shown in this test, so isVisible() would be false in both modes.
        // isVisibleTo() asks whether the button would appear once the panel does.
        EXPECT_EQ(panel.emptyOpenButton()->isVisibleTo(&panel), narrow);
        EXPECT_EQ(panel.emptyOpenButton()->text(), QStringLiteral("Открыть беседы"));
        // click() needs an enabled button, not a visible one, so the callback runs in the wide
        // pass too and the count is 1 both times.
        panel.emptyOpenButton()->click();
        EXPECT_EQ(opened, 1);
    }
}

TEST(MessagesPanelTest, TheHeaderShowsWhatTheHostGives)
{
    EventBus bus;
    ScreenHolders holders { bus };
    // The first four flags are inputs and menu is the expected result: it is true only when narrow
    // is set and leading is not. The second row (true, false) gives true, the third (true, true)
    // gives false.
    const struct
    {
        const char *name;
        bool narrow;
        bool leading;
        bool close;
        bool search;
        bool menu;
    } cases[] = {
        { "wide, bare", false, false, false, false, false },
        { "narrow: the menu button", true, false, true, true, true },
        { "narrow with a leading view: no menu button", true, true, true, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int closed = 0;
        int titleTaps = 0;
        // The panel gets a raw pointer to this, so it is declared before the panel and outlives
        // it. A new one for each case carries no search state over.
        SearchUiProvider searchUi(Clock::instance());
        MessagesPanel::Inputs inputs;
        inputs.narrow = c.narrow;
        inputs.searchUi = &searchUi;
        inputs.conversation = paneRecord(QStringLiteral("<i>name</i>"));
        inputs.subtitle = QStringLiteral("в #<b>general</b>");
        inputs.showSearchButton = c.search;
        inputs.onHeaderTitle = [&titleTaps] { ++titleTaps; };
        // Without this the callback stays empty, and the close button is expected to stay hidden;
        // no separate flag asks for it.
        if (c.close)
            inputs.onClose = [&closed] { ++closed; };
        if (c.leading)
            inputs.leading = new QLabel(QStringLiteral("lead"));
        // Created without a parent. The check on parentWidget() below shows that the header adopts
        // it, and from then on Qt deletes it together with the header.
        auto *extra = new QToolButton();
        inputs.headerActions << extra;
        MessagesPanel panel(
            *holders.stores.store, *holders.rtc, holders.bus, holders.notifications, holders.stores.auth, inputs);

        EXPECT_FALSE(panel.isShowingEmptyState());
        EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("<i>name</i>"));
        // text() returns the same string whether or not the tags are rendered, so only the format
        // shows that the markup stays literal.
        EXPECT_EQ(panel.titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(panel.subtitleLabel()->text(), QStringLiteral("в #<b>general</b>"));
        EXPECT_EQ(panel.subtitleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(panel.menuButton()->isVisibleTo(&panel), c.menu);
        EXPECT_EQ(panel.menuButton()->toolTip(), QStringLiteral("Открыть беседы"));
        EXPECT_EQ(panel.searchButton()->isVisibleTo(&panel), c.search);
        EXPECT_EQ(panel.closeButton()->isVisibleTo(&panel), c.close);
        EXPECT_EQ(panel.closeButton()->toolTip(), QStringLiteral("Закрыть"));
        EXPECT_EQ(extra->parentWidget(), panel.header());
        if (c.close) {
            panel.closeButton()->click();
            EXPECT_EQ(closed, 1);
        }
        QMouseEvent release(
            QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // A release without a press before it counts as one tap. sendEvent() delivers
        // synchronously, so the counter can be read on the next line.
        QCoreApplication::sendEvent(panel.titleLabel(), &release);
        EXPECT_EQ(titleTaps, 1);
    }
}

TEST(MessageBubbleTest, ShowsTheMessageAsPlainTextAndMarksItHovered)
{
    // Has to exist before the bubble, so that the hover delay runs on this clock and passes only
    // through advance().
    ScopedVirtualClock time;
    Message::Fields fields;
    fields.id = QStringLiteral("m-1");
    fields.conversationId = QStringLiteral("c-1");
    fields.authorId = QStringLiteral("u-1");
    fields.authorName = QStringLiteral("<b>ann</b>");
    fields.text = QStringLiteral("<img src=x> **hi**");
    fields.sentAt = QDateTime(QDate(2024, 3, 7), QTime(9, 5));
    HoveredMessageProvider hovered;
    int changes = 0;
    QObject::connect(&hovered, &HoveredMessageProvider::changed, [&changes] { ++changes; });
    MessageBubble::Options options;
    options.hovered = &hovered;
    options.avatarUrl = QStringLiteral("https://example.com/a.png");
    MessageBubble bubble(Message(fields), options);
    // The height follows from the width, so the bubble is asked for its height at 480 px before it
    // is sized; the header rectangle is read after that.
    bubble.resize(480, bubble.heightForWidth(480));
    // Markup from other people is shown as typed; only markdown formats.
    EXPECT_EQ(bubble.bodyText(), QStringLiteral("<img src=x> hi"));
    EXPECT_FALSE(bubble.geometry().header.isNull());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&bubble, &enter);
    EXPECT_EQ(hovered.messageId(), QStringLiteral("m-1"));
    EXPECT_EQ(hovered.conversationId(), QStringLiteral("c-1"));
    QCoreApplication::sendEvent(&bubble, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bubble, &leave);
    // The hover ends 200 ms after the pointer leaves.
    time.clock.advance(MessageBubble::kHoverEndMs - 1);
    // 199 ms have passed and the hover must still stand; the single millisecond that follows
    // clears both ids together.
    EXPECT_EQ(hovered.messageId(), QStringLiteral("m-1"));
    time.clock.advance(1);
    EXPECT_FALSE(hovered.messageId());
    EXPECT_FALSE(hovered.conversationId());
    // The first enter sets the ids (1), the repeated enter for the same message reports nothing
    // new (still 1), and the delayed end clears them (2).
    EXPECT_EQ(changes, 2);
}
