// The hover toolbar over the hovered row, author avatars in rows and the
// reset of a code box's copy button.
#include "../../../messages/messages_store_fixture.h"

#include "core/time/clock.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/messages/list/message_avatar_images.h"
#include "presentation/widgets/messages/list/message_hover_toolbar.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "theme/theme_controller.h"

#include "fake_http_server.h"
#include "screenshot.h"
#include "wait.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMouseEvent>
#include <QPaintEvent>

namespace {

// PNG keeps colours exactly, so the one flat colour that goes in here comes back out after
// decoding and a test can recognise the image by comparing a single pixel.
QByteArray accessoriesPng(QColor colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the viewport's paint events that cover a rectangle.
class AccessoriesPaintProbe : public QObject
{
public:
    QRect watched;
    int hits = 0;

protected:
    // Installed on the viewport by the avatar test, which sets the watched rectangle in viewport
    // coordinates first.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // QRegion::contains() with a rectangle is already true on overlap, so a repaint that
        // touches part of the watched area counts as a hit too.
        if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->region().contains(watched))
            ++hits;
        // Returning false passes the event on, so the viewport still paints itself.
        return false;
    }
};

// Builds a real MessagesList over the base fixture's store. The inputs go to the list's
// constructor, so a test fills them in before it calls show(), then drives the list with synthetic
// events and clock.advance().
class MessageRowAccessoriesTest : public MessagesStoreTest
{
protected:
    void SetUp() override
    {
        MessagesStoreTest::SetUp();
        // The theme controller is one object for the whole process, so each test sets light itself
        // instead of relying on what ran before it.
        ThemeController::instance().setBrightness(Brightness::light, false);
        inputs.hovered = &hovered;
    }

    // The list is a child of host and was given a pointer to hovered, so it goes while both still
    // exist. Deleting it also takes it off host's children, which keeps host from deleting it
    // again. A null list is fine here.
    void TearDown() override { delete list; }

    // Overwrites the list pointer without deleting the old list, so a test that calls this twice
    // deletes the first list itself.
    void show(const QList<Message> &page, const Conversation &conversation = storeConversation())
    {
        // Each case starts from an empty store, so no earlier page stays.
        store->setSelectedConversation(std::nullopt);
        clock.settle();
        open(page, conversation);
        list = new MessagesList(store.get(), inputs, &host);
        list->resize(560, 420);
        host.resize(560, 420);
        host.show();
        // Delivers the events queued by showing and resizing before a test reads row rectangles.
        QCoreApplication::processEvents();
    }

    // A point inside the row in viewport coordinates: halfway across it and 20 px below the top of
    // its bubble. With a geometry width of 560 that is 280 px from the row's left edge. Both
    // optionals are dereferenced unchecked, so the row must exist and be laid out.
    QPointF rowPoint(int row) const
    {
        const QRectF rect = *list->rowRect(row);
        const MessageRowGeometry geometry = *list->rowGeometry(row);
        return rect.topLeft() + QPointF(geometry.width / 2, geometry.bubble.top() + 20);
    }

    // sendEvent() delivers the move synchronously and leaves the real cursor alone, so the hover
    // state can be checked as soon as this returns.
    void hoverRow(int row)
    {
        const QPointF at = rowPoint(row);
        QMouseEvent move(
            QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    }

    MessageHoverToolbar *toolbar() const { return list->hoverToolbar(); }
    // isShowing() turns false when the hover ends, before the fade has hidden the widget.
    // isVisibleTo(list) asks whether the toolbar would be seen if the list were, so the answer
    // does not depend on the list itself being on screen.
    bool toolbarShown() const { return toolbar()->isShowing() && toolbar()->isVisibleTo(list); }

    QWidget host;
    HoveredMessageProvider hovered;
    MessagesList::Inputs inputs;
    MessagesList *list = nullptr;
};

TEST_F(MessageRowAccessoriesTest, ToolbarOffersTheRowsActionsPerKindOfMessage)
{
    inputs.onReply = [](const Message &) {};
    inputs.onThread = [](const Message &) {};
    inputs.onAddReaction = [](const Message &, QPoint) {};
    inputs.onContextMenu = [](const MessageRowMenuRequest &) {};
    // The two sets differ in the third label: a message without a thread offers to start one, a
    // message with a thread offers to open it.
    const QStringList all { "Добавить реакцию", "Ответить", "Начать тред", "Ещё" };
    const QStringList open { "Добавить реакцию", "Ответить", "Открыть тред", "Ещё" };
    struct Case
    {
        const char *name;
        std::function<void(Message::Fields &)> adjust;
        // Turned into inputs.canStartThread = !inThread. It takes away starting a thread but not
        // opening an existing one: inside a thread, a message without its own shows three labels,
        // one with its own shows four.
        bool inThread;
        std::optional<QStringList> labels; // none: no toolbar
    };
    const std::vector<Case> cases {
        { "another's message", {}, false, all },
        { "own message", [](Message::Fields &f) { f.authorId = "u-me"; }, false, all },
        { "bot message", [](Message::Fields &f) { f.authorType = "bot"; }, false, all },
        { "with a thread", [](Message::Fields &f) { f.thread = storeThread("th-1", 2); }, false, open },
        { "in a thread, no thread of its own", {}, true, QStringList { "Добавить реакцию", "Ответить", "Ещё" } },
        { "in a thread, with a thread", [](Message::Fields &f) { f.thread = storeThread("th-1", 2); }, true, open },
        { "deleted", [](Message::Fields &f) { f.isDeleted = true; }, false, std::nullopt },
        { "deleted with a thread",
            [](Message::Fields &f) {
                f.isDeleted = true;
                f.thread = storeThread("th-1", 2);
            },
            false, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The kind of message and canStartThread are settled before a list is built, so every case
        // gets a new list. The old one goes first because show() overwrites the pointer.
        delete list;
        list = nullptr;
        inputs.canStartThread = !c.inThread;
        show({ storeMessage("m-2", 2, "u-bob", c.adjust), storeMessage("m-1", 1) });
        hoverRow(0);
        // Hovered whether or not it offers a toolbar.
        EXPECT_EQ(hovered.messageId(), QStringLiteral("m-2"));
        EXPECT_EQ(toolbarShown(), c.labels.has_value());
        if (c.labels) {
            EXPECT_EQ(toolbar()->shownLabels(), *c.labels);
        }
        // One toolbar serves the rows of a list, and it exists even when the hovered row offers
        // none.
        EXPECT_EQ(list->findChildren<MessageHoverToolbar *>().size(), 1);
    }

    // A system row takes no hover at all.
    delete list;
    list = nullptr;
    // The loop ended with m-2 hovered; clearing it keeps that id from being taken for one set by
    // the system row.
    hovered.clear();
    show({ storeMessage("m-3", 3, "u-bob", [](Message::Fields &f) { f.isSystem = true; }), storeMessage("m-1", 1) });
    hoverRow(0);
    EXPECT_FALSE(hovered.messageId());
    EXPECT_FALSE(toolbarShown());

    // Without the list's inputs only what cannot be absent stays.
    delete list;
    list = nullptr;
    // This resets canStartThread along with the callbacks, and drops the hovered pointer, which
    // therefore has to be set again.
    inputs = {};
    inputs.hovered = &hovered;
    show({ storeMessage("m-2", 2), storeMessage("m-1", 1) });
    hoverRow(0);
    // Reaction and reply vanish with their callbacks, while the thread and menu buttons stay even
    // though onThread and onContextMenu are empty.
    EXPECT_EQ(toolbar()->shownLabels(), (QStringList { "Начать тред", "Ещё" }));
}

TEST_F(MessageRowAccessoriesTest, ToolbarFollowsTheHoveredRowAndHidesOnScrollAndLeave)
{
    show(storePage(30, 100));
    hoverRow(0);
    ASSERT_TRUE(toolbarShown());
    // Row 0 is already hovered, so the first pass repeats a move over the same row; the next two
    // go to another row and back.
    for (const int row : { 0, 1, 0 }) {
        SCOPED_TRACE(row);
        hoverRow(row);
        const QRectF rect = *list->rowRect(row);
        const MessageRowGeometry geometry = *list->rowGeometry(row);
        // A row that continues its author's group has a different top padding, and the toolbar is
        // placed against the padded column, not the bubble's edge.
        const qreal padding
            = list->model()->rowInfo(row).grouped ? MessageRowStyle::groupedPadding : MessageRowStyle::topPadding;
        const qreal columnTop = rect.top() + geometry.bubble.top() + padding;
        // Bottom-right corner on the content column's top-right, 6 px up.
        EXPECT_EQ(toolbar()->geometry().right() + 1, qRound(rect.width() - MessageRowStyle::sidePadding));
        // QRect::bottom() is the last pixel inside, hence the + 1: a bar at y 10 that is 30 px
        // high has bottom() 39 and its edge at 40. The same holds for right() above.
        EXPECT_EQ(toolbar()->geometry().bottom() + 1, qRound(columnTop) - MessageHoverToolbar::kRaise);
        EXPECT_EQ(list->hoveredMessageId(), store->messages().at(row).id());
    }

    // Scrolling hides it at once and ends the hover.
    list->scrollBy(40);
    EXPECT_FALSE(toolbarShown());
    EXPECT_TRUE(list->hoveredMessageId().isEmpty());
    EXPECT_FALSE(hovered.messageId());

    // Leaving the list: 200 ms, then a 120 ms fade.
    hoverRow(1);
    ASSERT_TRUE(toolbarShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    // At 199 ms the end of the hover is still pending. Entering the toolbar next has to call it
    // off, or it would come due within the 500 ms that follow.
    clock.advance(MessagesList::kHoverEndMs - 1);
    EXPECT_TRUE(toolbarShown());
    // The pointer reaching the toolbar keeps the row hovered.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(toolbar(), &enter);
    clock.advance(500);
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(hovered.messageId(), store->messages().at(1).id());
    QCoreApplication::sendEvent(toolbar(), &leave);
    // Leaving the toolbar starts a full new wait; the 199 ms spent earlier do not count towards
    // it.
    clock.advance(MessagesList::kHoverEndMs);
    EXPECT_FALSE(toolbar()->isShowing());
    EXPECT_FALSE(hovered.messageId());
    // The bar may still be fading here, so it lets the mouse through to the row beneath.
    EXPECT_TRUE(toolbar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // One frame more than the 120 ms fade leaves room for the step that hides the widget.
    clock.advance(MessageHoverToolbar::kFadeMs + MessagesList::kFrameMs);
    EXPECT_TRUE(toolbar()->isHidden());
}

TEST_F(MessageRowAccessoriesTest, ToolbarActionsReachTheListsInputs)
{
    QStringList calls;
    QPoint reactionAt;
    std::optional<MessageRowMenuRequest> menu;
    inputs.onReply = [&](const Message &m) { calls << "reply " + m.id(); };
    inputs.onThread = [&](const Message &m) { calls << "thread " + m.id(); };
    inputs.onAddReaction = [&](const Message &m, QPoint at) {
        calls << "react " + m.id();
        reactionAt = at;
    };
    inputs.onContextMenu = [&](const MessageRowMenuRequest &request) {
        calls << "menu " + request.message.id();
        // Kept as a copy, because the request arrives by reference and is checked after the click
        // has returned.
        menu = request;
    };
    show({ storeMessage("m-2", 2), storeMessage("m-1", 1) });
    // Row 1, not row 0, so the ids below show that the actions follow the hovered row and not the
    // first one.
    hoverRow(1);
    toolbar()->reactButton()->click();
    toolbar()->replyButton()->click();
    toolbar()->threadButton()->click();
    toolbar()->moreButton()->click();
    EXPECT_EQ(calls, (QStringList { "react m-1", "reply m-1", "thread m-1", "menu m-1" }));
    // rect() is in the toolbar's own coordinates. For a bar of 120 by 32 the reaction point is
    // (59, 31), the middle of the bottom edge, and the menu point is (119, 31), its right end;
    // both are then mapped to the screen.
    const QRect bar = toolbar()->rect();
    EXPECT_EQ(reactionAt, toolbar()->mapToGlobal(QPoint(bar.center().x(), bar.bottom())));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->globalPosition, toolbar()->mapToGlobal(bar.bottomRight()));
    EXPECT_EQ(menu->downloadLabel, QStringLiteral("Скачать"));
    EXPECT_FALSE(menu->selectedText);
}

TEST_F(MessageRowAccessoriesTest, AnOpenMenuHoldsTheToolbarAndASecondMenuIsIgnored)
{
    // No real menu opens. The requests are kept so the test can call onClosed itself, at the
    // moment it wants a menu to close.
    std::vector<MessageRowMenuRequest> menus;
    inputs.onContextMenu = [&](const MessageRowMenuRequest &request) { menus.push_back(request); };
    show({ storeMessage("m-2", 2), storeMessage("m-1", 1) });
    auto rightClick = [&](int row) {
        const QPointF at = rowPoint(row);
        // The press alone has to raise the request; no release is sent.
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::RightButton,
            Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &press);
    };
    // The pointer may count as being over the list or over the toolbar, and either would hold the
    // hover, so both are told it left.
    auto leaveList = [&] {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(list, &leave);
        QCoreApplication::sendEvent(toolbar(), &leave);
    };
    hoverRow(1);
    rightClick(1);
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_TRUE(menus[0].onClosed);
    EXPECT_TRUE(list->isMenuOpen());

    // Whatever the pointer does meanwhile, the row keeps its hover and toolbar.
    leaveList();
    hoverRow(0);
    // Five times the 200 ms delay, so a hide still pending from the leave would have happened by
    // now.
    clock.advance(1000);
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(list->hoveredMessageId(), "m-1");
    EXPECT_EQ(hovered.messageId(), "m-1");

    // A second menu, from a click or the toolbar, is not opened.
    rightClick(0);
    toolbar()->moreButton()->click();
    EXPECT_EQ(menus.size(), 1u);

    // Closed with the pointer outside: the toolbar goes 200 ms later.
    leaveList();
    // Until this call the open menu held the hover. The pointer was told to leave once more just
    // before, because the last move had put it on row 0.
    menus[0].onClosed();
    EXPECT_FALSE(list->isMenuOpen());
    clock.advance(MessagesList::kHoverEndMs - 1);
    EXPECT_TRUE(toolbarShown());
    clock.advance(1);
    EXPECT_FALSE(toolbar()->isShowing());
    EXPECT_FALSE(hovered.messageId());

    // Closed with the pointer back on the row: the hover stays. A late second
    // call of the first menu's callback changes nothing.
    hoverRow(1);
    toolbar()->moreButton()->click();
    // A second request arriving shows that the closed first menu no longer blocks new ones, and
    // that the toolbar's button opens one as a right click does.
    ASSERT_EQ(menus.size(), 2u);
    menus[1].onClosed();
    hoverRow(1);
    // Each callback belongs to its own menu: this one was used up earlier, so calling it again
    // must not end the hover that the row has now.
    menus[0].onClosed();
    clock.advance(1000);
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(hovered.messageId(), "m-1");
    EXPECT_FALSE(list->isMenuOpen());
}

TEST_F(MessageRowAccessoriesTest, AnAvatarArrivingRepaintsItsRowAndDeletedAuthorsKeepThePlaceholder)
{
    FakeHttpServer http;
    http.route(QStringLiteral("/bob.png"), FakeHttpServer::Response::bytes(accessoriesPng(Qt::green)));
    http.route(QStringLiteral("/me.png"), FakeHttpServer::Response::bytes(accessoriesPng(Qt::blue)));
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});
    inputs.images = &images;
    // The lambda holds its own copy of the address, so it does not depend on the temporary URL it
    // was made from.
    inputs.ownAvatarUrl
        = [own = http.url(QStringLiteral("/me.png")).toString()] { return std::optional<QString>(own); };
    const QString bob = http.url(QStringLiteral("/bob.png")).toString();
    show({
        storeMessage("m-4", 4, "u-gone",
            [&](Message::Fields &f) {
                f.authorIsDeleted = true;
                // This address is valid and serves a green image, so a placeholder in this row
                // comes from the deleted flag and not from a failed load.
                f.authorAvatarUrl = bob;
            }),
        storeMessage("m-3", 3, "u-eve", [](Message::Fields &f) { f.authorAvatarUrl = "file:///etc/passwd"; }),
        storeMessage("m-2", 2, "u-me", [&](Message::Fields &f) { f.authorAvatarUrl = bob; }),
        storeMessage("m-1", 1, "u-bob", [&](Message::Fields &f) { f.authorAvatarUrl = bob; }),
    });
    // Row geometry is relative to the row, so the avatar is shifted by the row's top-left to get
    // viewport coordinates.
    auto avatarCentre = [&](int row) {
        return (list->rowGeometry(row)->avatar.translated(list->rowRect(row)->topLeft())).center().toPoint();
    };
    auto pixel = [&](int row) { return list->viewport()->grab().toImage().pixelColor(avatarCentre(row)); };
    AccessoriesPaintProbe probe;
    // toAlignedRect() rounds outwards, so a fractional avatar rectangle is covered whole.
    probe.watched = list->rowGeometry(3)->avatar.translated(list->rowRect(3)->topLeft()).toAlignedRect();
    list->viewport()->installEventFilter(&probe);
    EXPECT_NE(pixel(3), QColor(Qt::green)); // initials until it arrives
    // Read after the pixel check above, because grab() paints the viewport and is itself counted
    // as a hit.
    const int before = probe.hits;

    // The condition reads the counter and grabs nothing, so the new hit has to come from a repaint
    // the test did not cause.
    ASSERT_TRUE(waitUntil([&] { return probe.hits > before; }));
    EXPECT_EQ(pixel(3), QColor(Qt::green));
    ASSERT_TRUE(waitUntil([&] { return pixel(2) == QColor(Qt::blue); })); // own: the signed-in user's
    EXPECT_NE(pixel(0), QColor(Qt::green)); // deleted author: the placeholder
    // Three rows carry this address, but the deleted author's row asks for nothing and the own row
    // uses ownAvatarUrl instead. The total of two below is bob.png once and me.png once.
    EXPECT_EQ(http.requestCount(QStringLiteral("/bob.png")), 1);
    // Only http(s) addresses are asked for; the deleted author asks nothing.
    EXPECT_EQ(list->avatarImages()->requestCount(), 2);
}

TEST_F(MessageRowAccessoriesTest, CopiedCodeButtonReturnsToCopyTwoSecondsAfterTheFirstTap)
{
    show({ storeMessage(
        "m-1", 1, "u-bob", [](Message::Fields &f) { f.text = QStringLiteral("look:\n```cpp\nint x = 1;\n```"); }) });
    const QRectF rect = *list->rowRect(0);
    const MessageRowGeometry geometry = *list->rowGeometry(0);
    MessageBodyLayout *body = list->contentCache().find(QStringLiteral("m-1"));
    // The lookup yields a null pointer if the message has no body in the cache, and the rest of
    // the test dereferences it.
    ASSERT_NE(body, nullptr);
    std::optional<QPointF> button;
    std::optional<MessageBodyTap> tap;
    // Finds the button by probing the body every 2 px. Both loops stop at the first hit, so tap
    // still holds that hit's code and block number afterwards.
    for (qreal y = 0; y < geometry.body.height() && !button; y += 2) {
        for (qreal x = 0; x < geometry.body.width() && !button; x += 2) {
            tap = body->tapAt(QPointF(x, y));
            // From body to viewport coordinates: a hit at (300, 24) in a body whose origin is (52,
            // 6), in a row at (0, 40), gives (352, 70).
            if (tap && tap->kind == MessageBodyTap::Kind::CopyCode)
                button = rect.topLeft() + geometry.bodyOrigin + QPointF(x, y);
        }
    }
    ASSERT_TRUE(button);
    auto click = [&] {
        const QPointF global = list->viewport()->mapToGlobal(*button);
        QMouseEvent press(QEvent::MouseButtonPress, *button, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, *button, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &release);
    };
    click();
    EXPECT_EQ(QApplication::clipboard()->text(), tap->code);
    EXPECT_TRUE(body->isCodeCopied(tap->codeBlock));
    clock.advance(1000);
    click();
    // The time now stands at 1999 ms after the first click and 999 ms after the second. Had the
    // second click restarted the two seconds, the button would stay copied until 3000 ms instead
    // of changing back at 2000.
    clock.advance(MessagesList::kCodeCopiedMs - 1000 - 1);
    EXPECT_TRUE(body->isCodeCopied(tap->codeBlock));
    clock.advance(1);
    EXPECT_FALSE(body->isCodeCopied(tap->codeBlock));
}

TEST_F(MessageRowAccessoriesTest, ScreenshotsOfTheToolbarOverARow)
{
    // Empty callbacks are enough to make the reaction and reply buttons appear; nothing is clicked
    // here.
    inputs.onReply = [](const Message &) {};
    inputs.onThread = [](const Message &) {};
    inputs.onAddReaction = [](const Message &, QPoint) {};
    inputs.onContextMenu = [](const MessageRowMenuRequest &) {};
    show({ storeMessage("m-2", 2, "u-alice",
               [](Message::Fields &f) {
                   f.authorName = "Алиса";
                   // Fixed times keep the drawn text the same from run to run.
                   f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(10, 42));
                   f.text = "Готово, посмотрите **черновик** до обеда";
               }),
        storeMessage("m-1", 1, "u-bob", [](Message::Fields &f) {
            f.authorName = "Боб";
            f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(10, 30));
            f.text = "Кто возьмёт задачу по релизу?";
            f.thread = storeThread("th-1", 3, 1);
        }) });
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QCoreApplication::processEvents();
        hoverRow(0);
        // Runs past a whole fade, so the bar is not caught half transparent.
        clock.advance(MessageHoverToolbar::kFadeMs + MessagesList::kFrameMs);
        ASSERT_TRUE(toolbarShown());
        saveScreenshot(list, brightness == Brightness::light ? "hover_toolbar_light" : "hover_toolbar_dark");
    }
    // The controller outlives this test, so light is put back for tests that read the current
    // theme without setting one.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

// Thread indicators under their roots: the root author alone when they also
// replied last, the author and a replier whose name is not known ("?"), and
// a deleted author's row in the deleted-name colour.
TEST_F(MessageRowAccessoriesTest, ScreenshotsOfTheThreadStacks)
{
    // Takes a copy of the fields storeThread() builds, changes who replied last and makes a new
    // ThreadInfo from them.
    const auto threadBy = [](const char *id, int replies, const char *lastAuthor) {
        ThreadInfo::Fields f = storeThread(id, replies).fields();
        f.lastAuthorId = QString::fromUtf8(lastAuthor);
        return ThreadInfo(std::move(f));
    };
    show({ storeMessage("m-3", 3, "u-gone",
               [&](Message::Fields &f) {
                   f.authorIsDeleted = true;
                   f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(11, 5));
                   f.text = "Старое объявление";
                   f.thread = threadBy("th-3", 2, "u-alice");
               }),
        storeMessage("m-2", 2, "u-alice",
            [&](Message::Fields &f) {
                f.authorName = "Алиса";
                f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(10, 42));
                f.text = "Кто посмотрит макеты?";
                // None of the messages shown is by u-vera, so there is no name to take initials
                // from.
                f.thread = threadBy("th-2", 5, "u-vera");
            }),
        storeMessage("m-1", 1, "u-bob", [&](Message::Fields &f) {
            f.authorName = "Боб";
            f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(10, 30));
            f.text = "План релиза";
            // The last replier is also the root's author, so this row shows one avatar, not two.
            f.thread = threadBy("th-1", 1, "u-bob");
        }) });
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        clock.settle();
        saveScreenshot(list, brightness == Brightness::light ? "thread_stack_light" : "thread_stack_dark");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
