// The read-only painted row of a thread's root message.
#include "presentation/providers/appearance_provider.h"
#include "presentation/widgets/messages/list/message_hover_toolbar.h"
#include "presentation/widgets/messages/markdown/message_body_layout.h"
#include "presentation/widgets/messages/message_bubble.h"

#include "virtual_clock.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The defaults describe the user's own failed message. The callback runs after they are set, so a
// test can override each of them.
Message bubbleMessage(const std::function<void(Message::Fields &)> &adjust)
{
    Message::Fields f;
    f.id = QStringLiteral("m-1");
    f.conversationId = QStringLiteral("c-1");
    f.authorId = QStringLiteral("u-me");
    f.authorName = QStringLiteral("me");
    f.text = QStringLiteral("корень треда");
    f.status = MessageStatus::failed;
    // A fixed time keeps the row independent of the day the test runs.
    f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(9, 5));
    adjust(f);
    return Message(std::move(f));
}

} // namespace

// Even the user's own failed message with reactions and a thread offers
// nothing: no actions, no retry mark, no add chip, no thread row, no toolbar.
TEST(MessageBubbleReadOnlyTest, TheRootPreviewOffersNoActionsAndNoThreadRow)
{
    // Declared before the bubble, so it is in place first and is destroyed after it.
    ScopedVirtualClock time;
    ReactionSummary::Fields like;
    like.reactionKey = QStringLiteral("thumbs_up");
    like.reactionValue = QStringLiteral("👍");
    like.count = 2;
    ThreadInfo::Fields thread;
    thread.threadId = QStringLiteral("th-1");
    thread.replyCount = 4;
    MessageBubble::Options options;
    // Equals the author id of the message, which makes the message the user's own.
    options.currentUserId = QStringLiteral("u-me");
    MessageBubble bubble(bubbleMessage([&](Message::Fields &f) {
        f.reactions = { ReactionSummary(like) };
        f.reactionCount = 2;
        f.thread = ThreadInfo(thread);
    }),
        options);
    bubble.resize(480, bubble.heightForWidth(480));
    bubble.show();
    // The enter event is sent by hand, because no real pointer moves over the widget in a test.
    QEnterEvent enter(QPointF(40, 10), QPointF(40, 10), QPointF(40, 10));
    QCoreApplication::sendEvent(&bubble, &enter);
    QCoreApplication::processEvents();

    const message_rows::RowActions &actions = bubble.rowInfo().actions;
    for (const bool offered : { actions.retry, actions.edit, actions.reply, actions.remove, actions.thread,
             actions.react, actions.viewReactions, actions.contextMenu, actions.canStartThread })
        EXPECT_FALSE(offered);
    // The ids match, yet the read-only row doesn't count as the user's own.
    EXPECT_FALSE(bubble.rowInfo().own);
    // Shows that the enter event arrived, so the missing toolbar below is not just a missed hover.
    EXPECT_TRUE(bubble.isHovered());
    const MessageRowGeometry &g = bubble.geometry();
    EXPECT_TRUE(g.threadRow.isNull());
    EXPECT_TRUE(g.retryMark.isNull());
    EXPECT_TRUE(g.addChip.isNull());
    EXPECT_EQ(g.chips.size(), 1); // reactions still show
    EXPECT_EQ(bubble.findChild<MessageHoverToolbar *>(), nullptr);
    // The widget height is a whole number, so the row's fractional height is rounded up and its
    // last pixels aren't cut off.
    EXPECT_EQ(bubble.heightForWidth(480), qCeil(g.height));
}

// Virtual time makes the limit exact: the mark is still there after 1999 milliseconds and gone
// after one more.
TEST(MessageBubbleReadOnlyTest, CopiedCodeButtonReturnsToCopyAfterTwoSeconds)
{
    ScopedVirtualClock time;
    MessageBubble bubble(bubbleMessage([](Message::Fields &f) { f.text = QStringLiteral("```\nmake test\n```"); }), {});
    bubble.resize(480, bubble.heightForWidth(480));
    bubble.show();
    QCoreApplication::processEvents();
    const MessageRowGeometry &g = bubble.geometry();
    MessageBodyLayout *body = bubble.bodyLayout();
    ASSERT_NE(body, nullptr);
    std::optional<QPointF> button;
    std::optional<MessageBodyTap> tap;
    // Searches a grid with steps of two pixels, in body coordinates. Both loops stop at the first
    // hit, so tap still describes that button when its block number is used below.
    for (qreal y = 0; y < g.body.height() && !button; y += 2) {
        for (qreal x = 0; x < g.body.width() && !button; x += 2) {
            tap = body->tapAt(QPointF(x, y));
            // Mouse events need widget coordinates, so the position of the body within the row is
            // added.
            if (tap && tap->kind == MessageBodyTap::Kind::CopyCode)
                button = g.bodyOrigin + QPointF(x, y);
        }
    }
    ASSERT_TRUE(button);
    QMouseEvent press(QEvent::MouseButtonPress, *button, *button, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bubble, &press);
    // The button is named as the cause but no longer listed as held, which is how a release
    // differs from a press.
    QMouseEvent release(QEvent::MouseButtonRelease, *button, *button, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bubble, &release);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("make test"));
    EXPECT_TRUE(body->isCodeCopied(tap->codeBlock));
    time.clock.advance(1999);
    EXPECT_TRUE(body->isCodeCopied(tap->codeBlock));
    time.clock.advance(1);
    EXPECT_FALSE(body->isCodeCopied(tap->codeBlock));
}

// Compares with the height at the starting size, which therefore has to lie between those for
// small and large.
TEST(MessageBubbleReadOnlyTest, FollowsTheChatTextSize)
{
    QTemporaryDir dir;
    // The settings go to a temporary file, so the test neither reads nor changes stored
    // preferences.
    AppearanceProvider appearance(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
    MessageBubble::Options options;
    // The bubble is handed a plain pointer, so the provider is declared first and outlives it.
    options.appearance = &appearance;
    MessageBubble bubble(bubbleMessage([](Message::Fields &f) {
        f.text = "Корень треда с текстом на несколько строк, чтобы размер шрифта менял высоту строки заметно.";
    }),
        options);
    const int standard = bubble.heightForWidth(320);
    appearance.setChatTextSize(ChatTextSize::large);
    // Lets queued work from the size change run before the height is asked for again.
    QCoreApplication::processEvents();
    EXPECT_GT(bubble.heightForWidth(320), standard);
    appearance.setChatTextSize(ChatTextSize::small);
    QCoreApplication::processEvents();
    EXPECT_LT(bubble.heightForWidth(320), standard);
}
