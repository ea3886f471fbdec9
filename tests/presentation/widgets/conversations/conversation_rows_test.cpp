// The side panel's rows: the combined and search badges, the name highlight,
// the pinned thread connector and menu, and the badge matrix as pictures.
#include "presentation/widgets/conversations/conversation_list_item.h"
#include "screenshot.h"
#include "theme/theme_controller.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace conversation_rows;

namespace {

// The four counters are neighbouring ints, so a swapped pair still compiles; the order is unread,
// mentions, replies, reactions. The other fields are fixed, so rows differ only in counters and
// name.
Conversation rowsChat(
    int unread, int mentions, int replies, int reactions, const QString &name = QStringLiteral("general"))
{
    Conversation::Fields f;
    f.id = QStringLiteral("c-1");
    f.spaceId = QStringLiteral("s-1");
    f.name = name;
    f.isPublic = true;
    f.unreadCount = unread;
    f.mentionCount = mentions;
    f.replyCount = replies;
    f.reactionCount = reactions;
    return Conversation(f);
}

// There is no mentions counter here, so the second number is replies, not mentions as in rowsChat.
// The companion has both a nickname and a display name, which lets a test see that a deleted
// account shows neither.
DirectChat rowsDirect(int unread, int replies, int reactions, bool deleted = false, const QString &memberType = "user")
{
    DirectChatCompanion::Fields c;
    c.id = QStringLiteral("u-2");
    c.nickname = QStringLiteral("bob");
    c.serverDisplayName = QStringLiteral("Bob Stone");
    c.isDeleted = deleted;
    c.memberType = memberType;
    DirectChat::Fields f;
    f.id = QStringLiteral("d-1");
    f.companion = DirectChatCompanion(c);
    f.unreadCount = unread;
    f.replyCount = replies;
    f.reactionCount = reactions;
    return DirectChat(f);
}

} // namespace

TEST(ConversationRowsTest, ConversationBadgeFollowsCountersMuteAndLevel)
{
    // The badge number is unread plus replies plus reactions: 2 + 1 + 2 gives "5". Mentions change
    // the colour and the description but not the number, so 5 unread with 3 mentions still shows
    // "5". The description keeps the full counts where the number is capped: 99 unread and one
    // reply show "99+" but read as 1 and 99. Its Russian word forms follow each count.
    const struct
    {
        const char *name;
        Conversation conversation;
        bool selected = false;
        bool muted = false;
        // Suppression takes away the mention colour and the mention wording, not the badge itself:
        // 2 mentions and nothing unread still give a "0" in the unread colour.
        bool suppressed = false;
        // Empty means that no level is set. Of the two levels tried, nothing hides the badge
        // whatever the counters, while mentionsOnly still shows plain unread messages.
        std::optional<NotificationLevel> level;
        // Empty means that no badge may be shown at all, which differs from a badge with "0" in
        // it.
        std::optional<RowBadge> expected;
    } cases[] = {
        { "only unread: teal", rowsChat(5, 0, 0, 0), false, false, false, {},
            RowBadge { "5", kUnreadColor, "5 непрочитанных", 1.0 } },
        { "selected: no badge", rowsChat(5, 0, 0, 0), true, false, false, {}, std::nullopt },
        { "mentions win the colour; the number leaves them out", rowsChat(5, 3, 0, 0), false, false, false, {},
            RowBadge { "5", kMentionColor, "3 упоминания, 5 непрочитанных", 1.0 } },
        { "activity: amber, added to unread", rowsChat(2, 0, 1, 2), false, false, false, {},
            RowBadge { "5", kActivityColor, "3 ответа или реакции, 2 непрочитанных", 1.0 } },
        { "muted, suppressed, only mentions: shows, teal, faded, no mentions part", rowsChat(0, 2, 0, 0), false, true,
            true, {}, RowBadge { "0", kUnreadColor, "", kMutedBadgeOpacity } },
        { "muted without suppression keeps the mention colour", rowsChat(1, 2, 0, 0), false, true, false, {},
            RowBadge { "1", kMentionColor, "2 упоминания, 1 непрочитанное", kMutedBadgeOpacity } },
        { "level nothing hides it", rowsChat(5, 3, 1, 1), false, false, false, NotificationLevel::nothing,
            std::nullopt },
        { "level mentions only keeps it", rowsChat(5, 0, 0, 0), false, false, false, NotificationLevel::mentionsOnly,
            RowBadge { "5", kUnreadColor, "5 непрочитанных", 1.0 } },
        { "99 shows 99", rowsChat(99, 0, 0, 0), false, false, false, {},
            RowBadge { "99", kUnreadColor, "99 непрочитанных", 1.0 } },
        { "99 and one reply make 99+", rowsChat(99, 0, 1, 0), false, false, false, {},
            RowBadge { "99+", kActivityColor, "1 ответ или реакция, 99 непрочитанных", 1.0 } },
        { "nothing pending", rowsChat(0, 0, 0, 0), false, false, false, {}, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each row, so flags set by one case cannot reach the next.
        ConversationListItem item;
        item.conversation = c.conversation;
        item.selected = c.selected;
        item.muted = c.muted;
        item.mentionsSuppressed = c.suppressed;
        item.notificationLevel = c.level;
        EXPECT_EQ(item.combinedBadge(), c.expected);
    }
}

TEST(ConversationRowsTest, DirectBadgeSearchBadgeAndCaps)
{
    // This one item is reused and its flags add up: muted stays on from its first use, and
    // selected after that. Checks added further down start from that state.
    DirectConversationListItem direct;
    direct.chat = rowsDirect(2, 1, 0);
    EXPECT_EQ(direct.combinedBadge(), (RowBadge { "3", kActivityColor, "1 ответ или реакция, 2 непрочитанных", 1.0 }));
    direct.muted = true;
    direct.chat = rowsDirect(4, 0, 0);
    EXPECT_EQ(direct.combinedBadge(), (RowBadge { "4", kUnreadColor, "4 непрочитанных", kMutedBadgeOpacity }));
    // The 4 unread messages are still there, so only the selection can account for the missing
    // badge.
    direct.selected = true;
    EXPECT_EQ(direct.combinedBadge(), std::nullopt);

    // The companion still has its names, yet the deleted flag must win over them.
    direct.chat = rowsDirect(0, 0, 0, true);
    EXPECT_EQ(direct.shownName(), kDeletedAccountName);
    EXPECT_FALSE(direct.avatarTappable());

    ConversationListItem item;
    item.conversation = rowsChat(0, 0, 0, 0);
    // The conversation has no pending counters, so the search badge depends on the hits alone.
    // Level nothing then hides it although the count is still 3.
    item.messageHitCount = 3;
    EXPECT_TRUE(item.showsSearchBadge());
    item.notificationLevel = NotificationLevel::nothing;
    EXPECT_FALSE(item.showsSearchBadge());

    // 99 is the last number shown as it is and 100 the first one capped, so these two rows hold
    // the limit in place.
    const struct
    {
        int count;
        const char *text;
    } caps[] = { { 1, "1" }, { 99, "99" }, { 100, "99+" }, { 9999, "99+" } };
    for (const auto &c : caps) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(capCount(c.count), QString::fromUtf8(c.text));
    }
}

// The query is trimmed and matched without regard to case, and the range counts UTF-16 units of
// the original name. " alpha " in "beta ALPHA" gives start 5 and length 5: the spaces around the
// query are not counted. A query of blanks alone matches nothing, rather than matching at 0.
TEST(ConversationRowsTest, NameHighlightMatchesOnTheNameItself)
{
    const struct
    {
        const char *name;
        const char *query;
        std::optional<HighlightRange> expected;
    } cases[] = {
        { "Alpha alp", "ALP", HighlightRange { 0, 3 } }, // the first occurrence only
        { "beta ALPHA", " alpha ", HighlightRange { 5, 5 } },
        { "general", "   ", std::nullopt },
        { "general", "xyz", std::nullopt },
        // "İ" lower-cases to two units: a match found in the lower-cased name
        // would sit past the end of the name.
        { "İİİab", "ab", HighlightRange { 3, 2 } },
        { "Привет мир", "МИР", HighlightRange { 7, 3 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const auto range = nameHighlight(name, QString::fromUtf8(c.query));
        EXPECT_EQ(range, c.expected);
        if (range) {
            // This bound catches offsets taken from a lower-cased copy. In "İİİab", 5 units long,
            // the three first letters become 6 units, so such a match would run from 6 to 8.
            EXPECT_LE(range->start + range->length, name.size());
        }
    }
}

TEST(ConversationRowsTest, ConnectorDrawsTeeAndElbow)
{
    for (const bool last : { false, true }) {
        SCOPED_TRACE(last);
        QImage image(28, 28, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so without the fill the brightness checks would read
        // garbage.
        image.fill(Qt::white);
        QPainter painter(&image);
        ConnectorPainter { Qt::black, last }.paint(painter, QSizeF(28, 28));
        // Painting has to be finished before the pixels are read.
        painter.end();
        // Below 128 counts as line and above it as background, so a blended edge pixel need not be
        // pure black.
        EXPECT_LT(qRed(image.pixel(20, 4)), 128); // above the branch
        EXPECT_LT(qRed(image.pixel(26, 14)), 128); // the branch
        // Comparing two booleans checks both shapes in one line: dark for the tee, still white for
        // the elbow.
        EXPECT_EQ(qRed(image.pixel(20, 25)) < 128, !last); // below it: only a tee goes on
    }
    // The colours are equal, so only the change of shape can ask for a repaint; two equal painters
    // must not.
    EXPECT_TRUE((ConnectorPainter { Qt::black, true }.shouldRepaint(ConnectorPainter { Qt::black, false })));
    EXPECT_FALSE((ConnectorPainter { Qt::black, true }.shouldRepaint(ConnectorPainter { Qt::black, true })));
}

TEST(ConversationRowsTest, PinnedThreadMenuOnlyWithItsActions)
{
    PinnedThreadListItem item;
    // Without callbacks there is nothing an entry could run, so the menu stays empty.
    EXPECT_TRUE(item.menuEntries().isEmpty());
    QStringList ran;
    item.onRename = [&] { ran << "rename"; };
    item.onUnpin = [&] { ran << "unpin"; };
    const auto entries = item.menuEntries();
    // ASSERT rather than EXPECT, since the lines below index both entries and must not run on a
    // shorter list.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].text, QStringLiteral("Переименовать"));
    EXPECT_EQ(entries[1].text, QStringLiteral("Открепить"));
    // Choices go by id, in the reverse of the menu order, so the recorded list shows that each id
    // reaches its own callback. The unknown "other" must run nothing.
    item.choose("unpin");
    item.choose("rename");
    item.choose("other");
    EXPECT_EQ(ran, (QStringList { "unpin", "rename" }));
}

TEST(ConversationRowsTest, BadgeMatrixScreenshots)
{
    // Puts the different row types behind one paint signature, so a single loop can draw them all.
    // The position in this list is also the row's place in the picture, and the pixel checks below
    // count on mentions at index 1 and muted at index 3. Add new rows after those or adjust the
    // checks.
    std::vector<std::function<void(QPainter &, const QRectF &, const RowPalette &)>> rows;
    const auto conversationRow = [&](ConversationListItem item) {
        // The item is captured by value: base is changed and queued again several times, and a
        // reference would paint each row with a state it was not queued with.
        rows.push_back([item](QPainter &p, const QRectF &r, const RowPalette &pal) { item.paint(p, r, pal, {}); });
    };
    ConversationListItem base;
    base.conversation = rowsChat(5, 0, 0, 0, QStringLiteral("unread"));
    conversationRow(base);
    base.conversation = rowsChat(5, 2, 0, 0, QStringLiteral("mentions"));
    conversationRow(base);
    base.conversation = rowsChat(1, 0, 3, 0, QStringLiteral("replies"));
    conversationRow(base);
    ConversationListItem muted = base;
    muted.conversation = rowsChat(120, 0, 0, 0, QStringLiteral("muted 99+"));
    muted.muted = true;
    conversationRow(muted);
    ConversationListItem selected = base;
    // The name holds markup characters, so the picture shows how a row draws them.
    selected.conversation = rowsChat(3, 0, 0, 0, QStringLiteral("<b>selected</b>"));
    selected.selected = true;
    selected.unreadThreadCount = 100;
    selected.activeCall = true;
    conversationRow(selected);
    ConversationListItem search = base;
    search.conversation = rowsChat(0, 0, 0, 0, QStringLiteral("Search match"));
    search.searchQuery = QStringLiteral("MATCH");
    search.searchMatch = true;
    search.messageHitCount = 7;
    conversationRow(search);
    // Three threads in a row: the middle one has 150 unread, above the cap of 99, and only the
    // third is marked as last, which ends the connector.
    for (int i = 0; i < 3; ++i) {
        PinnedThreadListItem thread;
        ThreadInfo::Fields f;
        f.threadId = QString::number(i);
        f.title = QStringLiteral("Тред %1").arg(i);
        f.unreadCount = i == 1 ? 150 : 0;
        thread.thread = ThreadInfo(f);
        thread.last = i == 2;
        rows.push_back([thread](QPainter &p, const QRectF &r, const RowPalette &pal) { thread.paint(p, r, pal, {}); });
    }
    DirectConversationListItem direct;
    direct.chat = rowsDirect(2, 1, 0);
    direct.online = true;
    rows.push_back([direct](QPainter &p, const QRectF &r, const RowPalette &pal) { direct.paint(p, r, pal, {}); });
    DirectConversationListItem deleted;
    deleted.chat = rowsDirect(1, 0, 0, true);
    rows.push_back([deleted](QPainter &p, const QRectF &r, const RowPalette &pal) { deleted.paint(p, r, pal, {}); });

    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // The brightness has to be set before rowPalette() is called, or the palette could belong
        // to the previous round.
        ThemeController::instance().setBrightness(brightness, false);
        const RowPalette palette = rowPalette();
        // One row height per queued row: six conversations, three threads and two direct chats
        // make eleven.
        QImage image(240, int(rows.size()) * kRowHeight, QImage::Format_ARGB32);
        image.fill(palette.background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i](painter, QRectF(0, qreal(i) * kRowHeight, 240, kRowHeight), palette);
        // Ends painting before the image is sampled and saved.
        painter.end();
        // The mentions row's badge is the mention blue; the muted one is faded.
        const int badgeX = 240 - 8 - 2;
        // Samples x = 240 - 8 - 2 = 230 at half the height of row 1. The mask drops the alpha
        // byte, so only red, green and blue are compared.
        EXPECT_EQ(QColor(image.pixel(badgeX, kRowHeight + kRowHeight / 2)).rgb() & 0xFFFFFF, kMentionColor & 0xFFFFFF);
        // Row 3 is the muted one. Its opacity mixes the unread colour with what lies beneath, so
        // the check asks only that the pixel is not the pure colour, not for an exact shade.
        EXPECT_NE(
            QColor(image.pixel(badgeX, 3 * kRowHeight + kRowHeight / 2)).rgb() & 0xFFFFFF, kUnreadColor & 0xFFFFFF);
        const QString name = brightness == Brightness::dark ? QStringLiteral("conversation_rows_dark")
                                                            : QStringLiteral("conversation_rows_light");
        // Only the saving is checked; the picture is not compared with a reference, so changes in
        // looks have to be judged by eye.
        EXPECT_TRUE(image.save(screenshotPath(name)));
    }
    // The controller is one shared instance, so leaving it dark after the last round would carry
    // over into tests that run later in the same process.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
