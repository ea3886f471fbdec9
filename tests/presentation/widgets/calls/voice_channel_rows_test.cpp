// The voice channel row: what it shows of the live state (count, three
// participant lines, "+N" from the count, the guest look), where a tap goes
// and its pictures.
#include "presentation/widgets/conversations/conversation_list_item.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/theme_controller.h"

#include "screenshot.h"
#include "voice_hub_fixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace voice_test;

namespace {

// Ids count from u-0 and names go in list order, so index 1 is "u-1 Борис", which the tap test
// expects. Past the fourth name value(i) yields an empty string instead of reading out of range.
QList<VoiceRuntimePreview> people(int n)
{
    const QStringList names { "Алиса", "Борис", "Вера", "Глеб" };
    QList<VoiceRuntimePreview> out;
    for (int i = 0; i < n; ++i)
        out << preview(QString("u-%1").arg(i), names.value(i));
    return out;
}

// The same runtime goes into the conversation and into the item itself, so both tell one story. By
// default the row is not the current call and its user may edit, which the gear test needs.
VoiceChannelListItem row(std::optional<VoiceRuntime> runtime, bool current = false, bool canEdit = true)
{
    VoiceChannelListItem item;
    item.conversation = voiceChannel("v-1", "Созвон", runtime);
    item.runtime = runtime;
    item.current = current;
    item.canEdit = canEdit;
    return item;
}

} // namespace

TEST(VoiceChannelRowTest, LinesAndTheMoreCountFollowTheParticipantCount)
{
    // "more" is the participant count less three, never below zero, whatever the number of
    // previews: 5 people with two previews give 5 - 3 = 2, not 3, and 2 people without previews
    // give 0.
    const struct
    {
        const char *name;
        std::optional<VoiceRuntime> runtime;
        bool live;
        int lines;
        int more;
    } cases[] = {
        { "no runtime", std::nullopt, false, 0, 0 },
        { "inactive with a preview shows nothing", liveRuntime(5, people(2), false), false, 0, 0 },
        { "7 with three previews", liveRuntime(7, people(3)), true, 3, 4 },
        { "5 with two previews", liveRuntime(5, people(2)), true, 2, 2 },
        { "3 with three previews", liveRuntime(3, people(3)), true, 3, 0 },
        { "four previews show three", liveRuntime(4, people(4)), true, 3, 1 },
        { "active, no previews: the count only", liveRuntime(2, {}), true, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VoiceChannelListItem item = row(c.runtime);
        EXPECT_EQ(item.live(), c.live);
        EXPECT_EQ(item.shownPreviews().size(), c.lines);
        EXPECT_EQ(item.moreCount(), c.more);
        // "+N" takes a line of its own: 7 people give 3 + 1 = 4 lines, 5 with two previews give 2
        // + 1 = 3. With no lines the bottom gap goes too and the height is kTopHeight alone.
        const int lines = c.lines + (c.more > 0 ? 1 : 0);
        EXPECT_EQ(item.height(),
            VoiceChannelListItem::kTopHeight
                + (lines ? lines * VoiceChannelListItem::kLineHeight + VoiceChannelListItem::kBottomGap : 0));
    }
}

TEST(VoiceChannelRowTest, AGuestPreviewHasTheGuestLook)
{
    EXPECT_TRUE(VoiceChannelListItem::previewAvatar(preview("g_42", "Гость")).guest);
    EXPECT_FALSE(VoiceChannelListItem::previewAvatar(preview("u-42", "Анна")).guest);
}

TEST(VoiceChannelRowTest, TapsGoToTheGearOnlyWhileHoveredThenTheParticipantThenTheRow)
{
    QStringList taps;
    VoiceChannelListItem item = row(liveRuntime(7, people(3)));
    // All three callbacks write to one list, so the final comparison checks the order of the taps
    // and also that no tap fires two callbacks.
    item.onTap = [&] { taps << "tap"; };
    item.onEdit = [&] { taps << "edit"; };
    item.onOpenProfile = [&](QString id, QString, QString name, QString) { taps << "profile " + id + " " + name; };
    const QRectF rect(0, 0, 240, item.height());
    const QFont font;
    // The layout comes from the same rect and font that tapAt gets below; with others the centres
    // taken from it could miss their targets.
    const auto l = item.layout(rect, font);
    // The same point is tapped twice and only the hover flag differs: first the row answers with
    // "tap", then the gear with "edit".
    item.tapAt(rect, l.gear.center(), font, false);
    item.tapAt(rect, l.gear.center(), font, true);
    item.tapAt(rect, l.participants[1].center(), font, true);
    item.tapAt(rect, l.more.center(), font, true);
    item.tapAt(rect, l.name.center(), font, true);
    EXPECT_EQ(taps, (QStringList { "tap", "edit", "profile u-1 Борис", "tap", "tap" }));

    taps.clear();
    // The copy carries the callbacks along and still writes to the same list, hence the clear
    // above. The editor's layout is used on purpose: it tells where the gear would be. That point
    // now counts as a row tap, and secondaryAction() adds nothing, which leaves a single "tap".
    VoiceChannelListItem viewer = item;
    viewer.canEdit = false;
    viewer.tapAt(rect, l.gear.center(), font, true);
    viewer.secondaryAction();
    EXPECT_EQ(taps, QStringList { "tap" }) << "without the edit permission: no gear, no long press";
}

TEST(VoiceChannelRowTest, Screenshots)
{
    VoiceChannelListItem hovered = row(liveRuntime(2, people(2)));
    const VoiceChannelListItem rows[]
        = { row(std::nullopt), row(liveRuntime(7, people(3))), row(liveRuntime(3, people(3)), true), hovered,
              row(liveRuntime(2, { preview("g_7", "Гость", "Петров"), preview("u-1", "Алиса") })) };
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // The brightness is set before the palette is read, and the host widget is new in each
        // pass, so the colours are those of the current theme.
        ThemeController::instance().setBrightness(brightness, false);
        QWidget host;
        const conversation_rows::RowPalette palette = conversation_rows::rowPalette(&host);
        // Each row adds its height and a 4 px gap, the same step that y takes below, so the five
        // rows with 20 px of gaps fill the image exactly.
        int height = 0;
        for (const auto &r : rows)
            height += r.height() + 4;
        QImage image(240, height, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so the background has to be filled before the rows
        // are drawn.
        image.fill(palette.background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal y = 0;
        for (const auto &r : rows) {
            conversation_rows::RowPaintState state;
            // Hover is part of the paint state, not of the item, and is given by address to the
            // fourth row. Reordering the array moves the hover to another row.
            state.hovered = &r == &rows[3];
            state.hoverFade = state.hovered ? 1.0 : 0.0;
            r.paint(painter, QRectF(0, y, 240, r.height()), palette, state);
            y += r.height() + 4;
        }
        // The painter object lives until the end of the pass, so it is ended by hand before the
        // image is saved.
        painter.end();
        for (const auto &r : rows) {
            // Each row is painted again alone, without hover, into an area of its own size. A
            // pixel outside it would land on the neighbouring row in a list.
            const auto paintRow = [&](QPainter &p, const QRectF &rect) {
                r.paint(p, rect, palette, conversation_rows::RowPaintState {});
            };
            EXPECT_EQ(pixelsPaintedOutside(paintRow, QSize(240, r.height())), 0) << r.height();
        }
        const QString path
            = screenshotPath(brightness == Brightness::dark ? "voice_channel_rows_dark" : "voice_channel_rows_light");
        EXPECT_TRUE(image.save(path));
    }
    // The controller is one instance for the whole process and the last pass leaves it dark, so
    // later tests get the light theme back.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
