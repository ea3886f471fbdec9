// The pane's floating scroll-to-bottom and attention buttons.
#include "../../messages/messages_store_fixture.h"

#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "screen_holders.h"
#include "presentation/widgets/messages/scroll_buttons.h"

namespace {

// Each test selects a conversation in the store, lets the load settle, then calls make() to build
// a pane over it and measures the floating buttons. The callbacks write into the fixture, so the
// tests read taps from its members.
class PaneScrollButtonsTest : public MessagesStoreTest
{
protected:
    // The session holders the pane reads; idle, and outliving the pane.
    ScreenHolders holders { bus };
    // The pane refers to the holders and its callbacks capture the fixture, so it goes here,
    // before any member is destroyed.
    void TearDown() override { delete pane; }

    void make(bool withAttention)
    {
        // Lets a test call make() once per case; on the first call the pointer is null and the
        // delete does nothing.
        delete pane;
        MessagesPanel::Inputs inputs;
        inputs.messages = store.get();
        inputs.conversation = storeConversation();
        inputs.scrollToBottom = [this](bool animate) { bottoms << animate; };
        // Without a handler the pane is expected to hide the attention button, whatever the count.
        if (withAttention)
            inputs.scrollToAttention = [this] { ++attentionTaps; };
        pane = new MessagesPanel(*holders.stores.store, *holders.rtc, holders.bus, holders.notifications,
            holders.stores.auth, std::move(inputs));
        pane->resize(600, 500);
        // isVisible() is true only inside a shown window, and the geometry is dependable only
        // after the layout has run, hence the fixed size, the show and the event pass.
        pane->show();
        QCoreApplication::processEvents();
    }

    // Distances of a button's 36 px disc from the list's right and bottom edges.
    QPoint inset(const QWidget *button) const
    {
        // The list and the button have to share a parent for this subtraction to mean anything.
        // QRect::right() and bottom() lie one pixel inside the edge, but both rectangles do so and
        // the offset cancels out.
        const QRect list = pane->messagesList()->geometry();
        // The widget may be larger than the disc it draws. At a width of 48 px the margin would be
        // (48 - 36) / 2 = 6 px, and it is taken off all four sides.
        const int margin = (button->width() - ScrollToBottomButton::kDiameter) / 2;
        const QRect disc = button->geometry().adjusted(margin, margin, -margin, -margin);
        return QPoint(list.right() - disc.right(), list.bottom() - disc.bottom());
    }

    MessagesPanel *pane = nullptr;
    QList<bool> bottoms;
    int attentionTaps = 0;
};

TEST_F(PaneScrollButtonsTest, ButtonsShowByTheScrollStateAndTheAttentionCount)
{
    struct Case
    {
        const char *name;
        int attention;
        bool withAttention;
        bool scrolledAway;
        bool bottomShown;
        bool attentionShown;
        QString label;
        int attentionLift; // distance of its disc above the list's bottom
    };
    // A count of 99 is written out and 120 becomes "99+". The attention disc takes the bottom
    // button's place when alone and is lifted when both show. The last case has a count of 5 but
    // no handler, so only the bottom button appears.
    const std::vector<Case> cases {
        { "nothing to show", 0, true, false, false, false, {}, 0 },
        { "scrolled away", 0, true, true, true, false, {}, 0 },
        { "attention alone", 99, true, false, false, true, "99", MessagesPanel::kFloatingMargin },
        { "attention over the bottom button", 120, true, true, true, true, "99+", MessagesPanel::kFloatingRaised },
        { "no attention handler", 5, false, true, true, false, {}, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The page is in place before the selection that loads it, and the load is settled before
        // the pane is built.
        repo->page = storePage(3, 3);
        store->setSelectedConversation(storeConversation(), std::nullopt, c.attention, c.attention > 0 ? 2 : 0);
        clock.settle();
        make(c.withAttention);
        pane->setShowScrollToBottom(c.scrolledAway);
        EXPECT_EQ(pane->scrollToBottomButton()->isVisible(), c.bottomShown);
        EXPECT_EQ(pane->attentionButton()->isVisible(), c.attentionShown);
        if (c.bottomShown) {
            EXPECT_EQ(inset(pane->scrollToBottomButton()),
                QPoint(MessagesPanel::kFloatingMargin, MessagesPanel::kFloatingMargin));
        }
        if (c.attentionShown) {
            EXPECT_EQ(pane->attentionButton()->text(), c.label);
            EXPECT_EQ(inset(pane->attentionButton()), QPoint(MessagesPanel::kFloatingMargin, c.attentionLift));
            pane->attentionButton()->click();
            EXPECT_EQ(attentionTaps, 1);
            // The counter belongs to the fixture and outlives this pass, so it is reset for the
            // next case.
            attentionTaps = 0;
        }
        if (c.bottomShown) {
            pane->scrollToBottomButton()->click();
            EXPECT_EQ(bottoms, QList<bool> { true });
            bottoms.clear();
        }
    }
}

TEST_F(PaneScrollButtonsTest, TheNewestRowAndItsTimeStandAboveTheAttentionButton)
{
    // Two authors, so the newest row has its own header with the time at
    // its right end, where the button floats.
    const QList<Message> page { storeMessage("m-3", 3, "u-ann"), storeMessage("m-2", 2, "u-bob") };
    struct Case
    {
        const char *name;
        int attention;
        bool scrolledAway;
        int inset; // the band kept free under the newest row
    };
    // Both attention cases reserve the same raised band, so the button's move on scrolling away
    // does not change the room the rows have.
    const std::vector<Case> cases {
        { "no attention", 0, false, 0 },
        { "attention at the bottom", 3, false, MessagesPanel::kFloatingRaised },
        { "attention over the bottom button", 3, true, MessagesPanel::kFloatingRaised },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repo->page = page;
        store->setSelectedConversation(storeConversation(), std::nullopt, c.attention, c.attention > 0 ? 2 : 0);
        clock.settle();
        make(true);
        pane->setShowScrollToBottom(c.scrolledAway);
        // The inset changes the viewport's geometry, so the layout runs before it is measured.
        QCoreApplication::processEvents();
        MessagesList *list = pane->messagesList();
        EXPECT_EQ(list->bottomInset(), c.inset);
        EXPECT_EQ(list->viewport()->geometry().bottom(), list->rect().bottom() - c.inset);
        if (c.attention == 0)
            continue;
        // The buttons keep their places.
        EXPECT_EQ(inset(pane->attentionButton()),
            QPoint(MessagesPanel::kFloatingMargin,
                c.scrolledAway ? MessagesPanel::kFloatingRaised : MessagesPanel::kFloatingMargin));
        // The overlap checks below are for the lower position of the button.
        if (c.scrolledAway)
            continue;

        // Row 0 is the newest message, as in the page, where m-3 comes first.
        const std::optional<QRectF> row = list->rowRect(0);
        const std::optional<MessageRowGeometry> g = list->rowGeometry(0);
        ASSERT_TRUE(row && g);
        ASSERT_FALSE(g->header.isNull());
        // Row rectangles are in viewport coordinates. The corner is rounded to whole pixels for
        // mapTo(), while the size keeps its fraction.
        const auto toPane = [&](const QRectF &rect) {
            return QRectF(list->viewport()->mapTo(pane, rect.topLeft().toPoint()), rect.size());
        };
        // The header rectangle is relative to its row, hence the shift by the row's corner. The
        // time is taken as the last 40 px: a header ending at 560 gives 520 to 560.
        const QRectF time = toPane(
            QRectF(g->header.right() - 40, g->header.top(), 40, g->header.height()).translated(row->topLeft()));
        const QRectF bubble = toPane(g->bubble.translated(row->topLeft()));
        QWidget *button = pane->attentionButton();
        const int margin = (button->width() - ScrollToBottomButton::kDiameter) / 2;
        const QRectF disc(button->parentWidget()->mapTo(pane, button->geometry().topLeft() + QPoint(margin, margin)),
            QSizeF(ScrollToBottomButton::kDiameter, ScrollToBottomButton::kDiameter));
        // The time must not touch the disc at all; the bubble may end exactly where the disc
        // begins.
        EXPECT_FALSE(time.intersects(disc));
        EXPECT_LE(bubble.bottom(), disc.top());
    }
}

} // namespace
