/*
 * Checks the avatar helpers at three levels: pure functions that derive initials, hash, size and
 * address, then widgets that apply them, then pixels painted into images. The same spec travels
 * through all three, so a rule pinned on a function early on explains what a later painted picture
 * shows. Theme brightness and the application font are process-wide state here; tests that change
 * them must put them back, or later tests would paint with a different look. The gallery runs once
 * per brightness and writes a picture file.
 */
#include "core/time/clock.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/conversations/conversation_list_item.h"
#include "presentation/widgets/messages/list/message_row_layout.h"
#include "presentation/widgets/users/member_profile_panel.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(UserAvatarTest, InitialsSplitOnSpacesOnly)
{
    // The first letters of the first and last words are taken and upper-cased, so the three-word
    // name gives "СК" and skips "Зелёный". Outer spaces produce no empty words. A tab does not
    // separate words: "ann\tbo" is one word and gives "A", not "AB".
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("Синий Зелёный Красный"), QStringLiteral("СК") },
        { QStringLiteral("  bob  "), QStringLiteral("B") },
        { QStringLiteral("ann\tbo"), QStringLiteral("A") },
        { QString(), QStringLiteral("?") },
        { QStringLiteral("   "), QStringLiteral("?") },
        // A character outside the basic plane is kept whole (half of it draws as "�"),
        // and a leading emoji stands alone: it is the picture of a webhook such as "🚀 Deploy".
        { QString::fromUtf8("😀 x"), QString::fromUtf8("😀") },
        { QString::fromUtf8("x 😀"), QStringLiteral("X") },
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(user_avatar::initials(name), expected) << name.toStdString();
}

// Pins the exact hash because the colour of an avatar follows from it: another constant or step
// order would recolour existing users. Each UTF-16 unit is XORed in whole, followed by one
// multiplication, rather than byte by byte. For "Иван" the first step is 0x811C9DC5 ^ 0x0418 =
// 0x811C99DD. The empty seed runs no step and keeps the starting value.
TEST(UserAvatarTest, SeedsHashWithFnv1aOverWholeUnits)
{
    struct Case
    {
        QString seed;
        quint32 hash;
        // In the four cases this equals the hash modulo 12: 0x1A47E90B is 440920331, which leaves
        // 11.
        int index;
    };
    const std::vector<Case> cases = {
        { QString(), 0x811C9DC5u, 1 },
        { QStringLiteral("a"), 0xE40C292Cu, 4 },
        { QStringLiteral("abc"), 0x1A47E90Bu, 11 },
        { QStringLiteral("Иван"), 0x114D4170u, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed.toStdString());
        EXPECT_EQ(user_avatar::seedHash(c.seed), c.hash);
        EXPECT_EQ(user_avatar::seedIndex(c.seed), c.index);
    }
    // One seed keeps its index, 11 here, in both themes, but the colour found there depends on the
    // brightness. The values are in alpha, red, green, blue order.
    EXPECT_EQ(user_avatar::colorForSeed(QStringLiteral("abc"), Brightness::dark).rgba(), 0xFF8DB88Eu);
    EXPECT_EQ(user_avatar::colorForSeed(QStringLiteral("abc"), Brightness::light).rgba(), 0xFF8F7A5Cu);
}

TEST(UserAvatarTest, DotsStacksAndAddresses)
{
    // The expected diameters fit 35% of the size held between 10 and 16: 32 gives 11.2, 20 would
    // give 7 and is raised to 10, 96 would give 33.6 and is lowered to 16.
    for (const auto &[size, dot] :
        std::vector<std::pair<qreal, qreal>> { { 20, 10 }, { 24, 10 }, { 32, 11.2 }, { 96, 16 } })
        EXPECT_NEAR(user_avatar::statusDotDiameter(size), dot, 0.001) << size;

    // An empty stack has the default QSizeF, which is invalid (-1 by -1) and not zero by zero. The
    // second avatar adds 10 to the width, so two discs of 24 overlap by 14.
    EXPECT_EQ(user_avatar::stackSize(0), QSizeF());
    EXPECT_EQ(user_avatar::stackSize(1), QSizeF(24, 24));
    EXPECT_EQ(user_avatar::stackSize(2), QSizeF(34, 24));

    struct Case
    {
        const char *name;
        // The strings are the large, medium and small addresses in that order. No set and a set of
        // empty strings must both lead to the plain address.
        std::optional<AvatarUrls> set;
        int size;
        bool deleted;
        QString expected;
    };
    const std::vector<Case> cases = {
        { "small for 40 falls back to large", AvatarUrls("L", "M", ""), 40, false, "L" },
        { "medium for 96", AvatarUrls("L", "M", "S"), 96, false, "M" },
        { "an empty set takes the plain address", AvatarUrls(), 32, false, "plain" },
        { "no set", std::nullopt, 32, false, "plain" },
        { "a set without large for 200", AvatarUrls("", "M", "S"), 200, false, "plain" },
        { "deleted loads nothing", AvatarUrls("L", "M", "S"), 96, true, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The deleted flag has to come from the factory, since the lines below overwrite the
        // addresses and size. That gives the deleted case real addresses to refuse.
        UserAvatarSpec spec = c.deleted ? user_avatar::deleted(c.size) : UserAvatarSpec {};
        spec.imageUrl = QStringLiteral("plain");
        spec.avatarUrls = c.set;
        spec.size = c.size;
        EXPECT_EQ(user_avatar::imageAddress(spec), c.expected);
    }
}

TEST(UserAvatarTest, DeletedAvatarNeverRequestsAnImage)
{
    // Declared before the avatar, which receives a pointer to it, so it is destroyed after the
    // avatar.
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});
    UserAvatarSpec deleted = user_avatar::deleted(96);
    deleted.imageUrl = QStringLiteral("http://127.0.0.1:9/a.png");
    UserAvatarWithStatus avatar(&images, deleted);
    EXPECT_EQ(images.fetchCount(), 0);
    // Reusing the same address shows that the zero count above came from the deleted flag and not
    // from an address that is never fetched. The count is read with no event loop in between, so
    // the request must be counted inside setSpec().
    UserAvatarSpec ordinary;
    ordinary.imageUrl = deleted.imageUrl;
    ordinary.name = QStringLiteral("Анна");
    ordinary.size = 96;
    avatar.setSpec(ordinary);
    EXPECT_EQ(images.fetchCount(), 1);

    // The presence hook shows and hides the dot.
    avatar.setOnline(true);
    EXPECT_TRUE(avatar.hasStatusDot());
    // An empty optional is a third state beside online and offline, and it must remove a dot that
    // is already showing.
    avatar.setOnline(std::nullopt);
    EXPECT_FALSE(avatar.hasStatusDot());
}

// A deleted account's name takes the scheme's on-surface-variant colour (the
// on-surface one when the scheme has none) in the direct-chat row, the
// message author line and the profile panel's notice, and the row's avatar
// is the shared neutral disc.
TEST(UserAvatarTest, DeletedAccountsAreNamedInOneColourWhereverTheyShow)
{
    // Only onSurface is set, which leaves onSurfaceVariant missing and forces the fallback.
    ColorScheme bare;
    bare.onSurface = QColor(0x11, 0x22, 0x33);
    EXPECT_EQ(user_avatar::deletedNameColor(bare), bare.onSurface);

    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        ThemeController::instance().setBrightness(brightness, false);
        const AppThemeData &theme = ThemeController::instance().current();
        const QColor expected = theme.colorScheme.onSurfaceVariant;
        EXPECT_EQ(user_avatar::deletedNameColor(theme.colorScheme), expected);
        // Keeps the two colours distinct; were they equal, the checks below could not tell which
        // one a widget had used.
        EXPECT_NE(expected, theme.appColors.textSecondary) << "the row once used the muted text colour";

        // rowPalette() takes no argument, so the brightness has to be set before this call for the
        // palette to match `expected`.
        const conversation_rows::RowPalette palette = conversation_rows::rowPalette();
        EXPECT_EQ(palette.deletedName, expected);
        EXPECT_EQ(MessageRowStyle::from(theme, 14).deletedName, expected);
        EventBus bus;
        ScreenHolders holders(bus);
        MemberProfilePanel panel({ holders.presence, holders.tags, holders.images },
            MemberProfileData::deleted(QStringLiteral("u-9")), false, { [] {}, {}, {} });
        EXPECT_TRUE(panel.findChild<QLabel *>(QStringLiteral("memberProfileDeletedText"))
                        ->styleSheet()
                        .contains(expected.name()));
        ASSERT_NE(panel.deletedAvatar(), nullptr);
        EXPECT_TRUE(panel.deletedAvatar()->spec().deleted);
        EXPECT_EQ(panel.deletedAvatar()->width(), 96 + 1);

        // The deleted companion's 20 disc in a painted row.
        DirectChatCompanion::Fields companion;
        companion.id = QStringLiteral("u-9");
        companion.isDeleted = true;
        DirectChat::Fields fields;
        fields.id = QStringLiteral("d-1");
        fields.companion = DirectChatCompanion(companion);
        DirectConversationListItem row;
        row.chat = DirectChat(fields);
        // The row is 36 high, so y = 18 is its middle, and x = 13 lies 3 pixels inside a disc that
        // starts at 10. Sampling nearer the centre could hit the icon instead of the disc colour.
        QImage canvas(240, 36, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        row.paint(painter, QRectF(0, 0, 240, 36), palette, {});
        painter.end();
        // Inside the disc, left of the person icon.
        EXPECT_EQ(canvas.pixelColor(10 + 3, 18).rgb(), theme.colorScheme.surfaceContainerHighest.rgb());
    }
    // The controller is shared by the whole process, so the dark theme of the last pass would
    // otherwise carry over.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST(UserAvatarTest, IconWithABlankNameAndBlankGuests)
{
    QImage canvas(40, 40, QImage::Format_ARGB32);
    // Returns a copy of the canvas. QImage shares pixels until one side is written, so the fill()
    // of the next call detaches and the earlier picture stays intact for comparison.
    const auto centre = [&](const UserAvatarSpec &spec) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        user_avatar::paint(painter, QRectF(0, 0, 40, 40), spec, QImage(), Brightness::light, Qt::white);
        painter.end();
        return canvas;
    };
    UserAvatarSpec icon;
    icon.size = 40;
    icon.name = QStringLiteral("   ");
    icon.icon = QStringLiteral("person_outline");
    // Copied from `icon` and changed in one field, so a difference between the pictures can only
    // come from the icon.
    UserAvatarSpec initials = icon;
    initials.icon.clear();
    // A blank name draws the icon when one is given, "?" otherwise: the pictures differ.
    EXPECT_NE(centre(icon), centre(initials));
}

// Initials are drawn once per look and kept; a change of the application
// font draws them anew, and going back finds the first picture again.
TEST(UserAvatarTest, KeptInitialsFollowTheApplicationFont)
{
    const QFont original = QApplication::font();
    QImage canvas(40, 40, QImage::Format_ARGB32);
    const auto initials = [&] {
        // Clears the previous drawing, since antialiased edges painted over each other would
        // darken and break the equality checks.
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        UserAvatarSpec spec;
        spec.size = 40;
        spec.name = QStringLiteral("Марина Цветаева");
        user_avatar::paint(painter, QRectF(0, 0, 40, 40), spec, QImage(), Brightness::light, Qt::white);
        painter.end();
        return canvas;
    };
    const QImage upright = initials();
    EXPECT_EQ(initials(), upright);
    QFont slanted = original;
    slanted.setItalic(true);
    // The font is changed for the whole application, so it is restored right after the one italic
    // drawing, before the results are compared.
    QApplication::setFont(slanted);
    const QImage italic = initials();
    QApplication::setFont(original);
    // Fails if kept pictures are looked up by name, size and colour alone: the italic call would
    // then return the upright one.
    EXPECT_NE(italic, upright) << "the initials kept the font they were first drawn in";
    EXPECT_EQ(initials(), upright);
}

// The gallery: image, initials, guest, deleted, dots of three sizes and a stack.
class UserAvatarGalleryTest : public ::testing::TestWithParam<Brightness>
{
protected:
    // Runs after a failed assertion too, so the brightness is restored however the test ends.
    void TearDown() override { ThemeController::instance().setBrightness(Brightness::light, false); }
};

TEST_P(UserAvatarGalleryTest, Screenshot)
{
    ThemeController::instance().setBrightness(GetParam(), false);
    const AppThemeData &theme = ThemeController::instance().current();
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(QColor(0x2B, 0xA9, 0xB3));
    {
        // The inner block ends this painter before `picture` is scaled and drawn elsewhere.
        QPainter p(&picture);
        p.fillRect(0, 48, 96, 48, QColor(0xFA, 0xA6, 0x1A));
    }
    QWidget gallery;
    gallery.resize(520, 120);
    gallery.setAutoFillBackground(true);
    QPalette palette = gallery.palette();
    palette.setColor(QPalette::Window, theme.scaffoldBackground);
    gallery.setPalette(palette);
    gallery.show();
    // Grabbing the empty widget gives a canvas already filled with the theme background; the
    // avatars are then painted on this image, not on the widget.
    QImage shot = gallery.grab().toImage();
    {
        QPainter p(&shot);
        qreal x = 8;
        // Paints at the running x and moves it by the size plus 12. Five squares of 48 start at 8,
        // 68, 128, 188 and 248, then 24, 32 and 96 start at 308, 344 and 388. The last ends at
        // 484, inside the 520 width, so a new entry needs a wider gallery.
        const auto place = [&](UserAvatarSpec spec, const QImage &image = {}) {
            user_avatar::paint(p, QRectF(x, 8, spec.size, spec.size), spec, image, theme);
            x += spec.size + 12;
            // The status dot and the picture stay inside the square the row gives.
            const auto paintAlone
                = [&](QPainter &alone, const QRectF &rect) { user_avatar::paint(alone, rect, spec, image, theme); };
            EXPECT_EQ(pixelsPaintedOutside(paintAlone, QSize(spec.size, spec.size)), 0) << spec.size;
        };
        UserAvatarSpec withImage;
        withImage.size = 48;
        withImage.name = QStringLiteral("Алиса");
        place(withImage, picture.scaled(96, 96));
        UserAvatarSpec named;
        named.size = 48;
        named.name = QStringLiteral("Борис Петров");
        named.seedId = QStringLiteral("u-boris");
        place(named);
        place(user_avatar::guest(QString(), QStringLiteral("Гость"), 48));
        place(user_avatar::guest(QString(), QString(), 48));
        place(user_avatar::deleted(48));
        // These sizes cover the smallest dot (10), a proportional one (11.2) and the largest (16).
        for (const int size : { 24, 32, 96 }) {
            UserAvatarSpec online = named;
            online.size = size;
            online.online = true;
            place(online);
        }
        const QList<StackAvatarItem> stack { { QStringLiteral("u-1"), QStringLiteral("Анна"), QString() },
            { QStringLiteral("u-2"), QStringLiteral("Ян"), QString() } };
        // Two discs take 34 by 24, so from (8, 80) the stack ends at (42, 104), below the squares
        // of 48 that end at y = 56 and within the height of 120.
        user_avatar::paintStack(p, QPointF(8, 80), stack, {}, user_avatar::Colors::of(theme));
    }
    // One name per theme keeps the second run from overwriting the picture of the first.
    const QString name = GetParam() == Brightness::dark ? QStringLiteral("avatar_gallery_dark")
                                                        : QStringLiteral("avatar_gallery_light");
    EXPECT_TRUE(shot.save(screenshotPath(name)));
}

// A TEST_P body runs only for the values listed here; each one becomes a separate test.
INSTANTIATE_TEST_SUITE_P(Themes, UserAvatarGalleryTest, ::testing::Values(Brightness::light, Brightness::dark));

} // namespace
