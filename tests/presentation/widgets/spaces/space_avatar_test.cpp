// The space avatar: colour, initial, which address it shows, and how the
// image cache loads (or refuses) that address.
#include "core/time/clock.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/spaces/space_avatar.h"

#include "fake_http_server.h"
#include "theme/theme_controller.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace {

// Fills just the fields the avatar rules look at. With the defaults the space has no address at
// all, which is the "nothing" row below.
Space spaceWith(QString id, QString name, QString avatarUrl = {}, AvatarUrls variants = {})
{
    Space::Fields fields;
    fields.spaceId = std::move(id);
    fields.name = std::move(name);
    fields.avatarUrl = std::move(avatarUrl);
    fields.avatarUrls = std::move(variants);
    return Space(fields);
}

// Makes a square PNG of one colour. The side matters to the tests, since it differs from the sizes
// later asked of the cache and so makes scaling visible.
QByteArray greenPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(SpaceAvatarTest, SeedColourInitialAndAddressFollowTheirRules)
{
    struct Colour
    {
        QString seed;
        QRgb dark, light;
    };
    // The same seed gives a different shade for each brightness, while an empty seed gives one
    // fixed colour for both. Values are in alpha, red, green, blue order and fully opaque.
    for (const Colour &c : { Colour { QStringLiteral("abc"), 0xFFFF9800, 0xFFEF6C00 },
             Colour { QStringLiteral("Я"), 0xFFAB47BC, 0xFF7B1FA2 }, Colour { QString(), 0xFF1976D2, 0xFF1976D2 } }) {
        SCOPED_TRACE(c.seed.toStdString());
        EXPECT_EQ(SpaceAvatar::colorForSeed(c.seed, Brightness::dark).rgba(), c.dark);
        EXPECT_EQ(SpaceAvatar::colorForSeed(c.seed, Brightness::light).rgba(), c.light);
    }
    // Leading spaces are skipped and the first letter is raised to upper case, Cyrillic included.
    // A blank or empty name falls back to a question mark.
    for (const auto &[name, initial] : std::vector<std::pair<QString, QString>> { { QStringLiteral("   "), "?" },
             { QString(), "?" }, { QStringLiteral("  beta"), "B" }, { QStringLiteral("ёлка"), "Ё" } })
        EXPECT_EQ(SpaceAvatar::initialFor(name), initial) << name.toStdString();

    const QString large = QStringLiteral("https://cdn.example.com/l.png");
    const QString medium = QStringLiteral("https://cdn.example.com/m.png");
    const QString small = QStringLiteral("https://cdn.example.com/s.png");
    const QString plain = QStringLiteral("https://cdn.example.com/a.png");
    struct Address
    {
        const char *name;
        Space space;
        int size;
        QString imageUrl;
        QString expected;
    };
    // An address set on the avatar wins, then the variants, then the space's plain address. The
    // sizes 48, 96 and 200 pick small, medium and large. When the fitting variant is absent,
    // another variant is still preferred to the plain address, as the 22 px row shows.
    const std::vector<Address> addresses {
        { "variants empty, address set", spaceWith("s", "A", plain), 96, {}, plain },
        { "22 px with only the large variant", spaceWith("s", "A", plain, AvatarUrls(large, {}, {})), 22, {}, large },
        { "small", spaceWith("s", "A", plain, AvatarUrls(large, medium, small)), 48, {}, small },
        { "medium", spaceWith("s", "A", plain, AvatarUrls(large, medium, small)), 96, {}, medium },
        { "large", spaceWith("s", "A", plain, AvatarUrls(large, medium, small)), 200, {}, large },
        { "given address first", spaceWith("s", "A", plain), 96, small, small },
        { "nothing", spaceWith("s", "A"), 96, {}, {} },
    };
    for (const Address &a : addresses) {
        SCOPED_TRACE(a.name);
        // No cache is passed, so the rows test the choice of address without loading anything.
        SpaceAvatar avatar(nullptr, a.size);
        avatar.setSpace(a.space);
        // Rows without a given address skip the setter, so they test an avatar on which it was
        // never called.
        if (!a.imageUrl.isEmpty())
            avatar.setImageUrl(a.imageUrl);
        EXPECT_EQ(avatar.resolvedUrl(), a.expected);
    }

    // A space keeps its colour whatever its name; without one, the name seeds it.
    SpaceAvatar avatar(nullptr, 96);
    // Both spaces share the id s-77 and differ in name. The seed must stay the same while the
    // initial follows the new name.
    avatar.setSpace(spaceWith("s-77", "Старое"));
    const QString seed = avatar.seed();
    avatar.setSpace(spaceWith("s-77", "Новое"));
    EXPECT_EQ(avatar.seed(), seed);
    EXPECT_EQ(avatar.initial(), "Н");
    SpaceAvatar byName(nullptr, 96);
    byName.setName(QStringLiteral("Дизайн"));
    EXPECT_EQ(byName.seed(), "Дизайн");
}

// Addresses come from peers: https anywhere, plain http only to this machine.
TEST(SpaceAvatarTest, LoadableAddressesAreHttpsOrLoopbackHttp)
{
    // Loopback covers the whole 127.x range, ::1 and localhost. The host must match in full, so
    // localhost.example.com is refused, and an https address with no host is refused too.
    const struct
    {
        const char *address;
        bool loadable;
    } cases[] = {
        { "https://cdn.example.com/a.gif", true },
        { "HTTPS://cdn.example.com/a.gif", true },
        { "http://127.0.0.1:8080/a.gif", true },
        { "http://127.5.0.1/a.gif", true },
        { "http://[::1]:9000/a.gif", true },
        { "http://localhost/a.gif", true },
        { "http://cdn.example.com/a.gif", false },
        { "http://192.168.1.4/a.gif", false },
        { "http://localhost.example.com/a.gif", false },
        { "file:///tmp/a.gif", false },
        { "data:image/gif;base64,R0lGOD", false },
        { "https:///a.gif", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetworkImageCache::isLoadableAddress(QUrl(QString::fromLatin1(c.address))), c.loadable);
    }
}

// Only https, and http to this machine, is fetched; each address is fetched once and decoded at the
// asked pixel size; a broken address leaves the initial on screen.
TEST(SpaceAvatarTest, ImagesLoadOverHttpOnlyAndOncePerAddress)
{
    ThemeController::instance().setBrightness(Brightness::light, false);
    FakeHttpServer http;
    // The picture is 300 pixels wide, larger than the sizes asked for with it below unless the
    // display ratio is above 3, so a matching result means it was scaled.
    http.route(QStringLiteral("/a.png"), FakeHttpServer::Response::bytes(greenPng(300)));
    http.route(QStringLiteral("/broken.png"), FakeHttpServer::Response::bytes("not a png"));
    // The test has its own cache, so the fetch counter starts at zero and counts its requests
    // alone.
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});

    for (const QString &address : { QStringLiteral("file:///etc/passwd"), QStringLiteral("qrc:/quorvelin/logo.svg"),
             QStringLiteral("ftp://example.com/a.png"), QStringLiteral("data:image/png;base64,AAAA"),
             QStringLiteral("http://example.com/a.png"), QStringLiteral("http://10.0.0.5/a.png") }) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(NetworkImageCache::isLoadableAddress(QUrl(address)));
        SpaceAvatar avatar(&images, 96);
        avatar.setSpace(spaceWith("s", "Альфа", address));
        // Gives a load that was wrongly started the chance to run before the avatar and the fetch
        // counter are checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(avatar.isShowingImage());
        EXPECT_EQ(avatar.initial(), "А");
    }
    EXPECT_EQ(images.fetchCount(), 0);

    SpaceAvatar first(&images, 96);
    SpaceAvatar second(&images, 96);
    // Held by pointer so that it can be destroyed while the shared load is still under way.
    auto dropped = std::make_unique<SpaceAvatar>(&images, 96);
    for (SpaceAvatar *avatar : { &first, &second, dropped.get() })
        avatar->setSpace(spaceWith("s", "A", http.url(QStringLiteral("/a.png")).toString()));
    dropped.reset(); // gone before the image arrives: nothing runs for it
    // The server is reached over a real socket, so the test waits on the event loop instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return first.isShowingImage() && second.isShowingImage(); }));
    // Three avatars asked for one address. The cache's own counter and the server's record must
    // agree on a single request.
    EXPECT_EQ(images.fetchCount(), 1);
    EXPECT_EQ(http.requestCount(QStringLiteral("/a.png")), 1);
    // The avatar asks in device pixels: 96 at a display ratio of 2 means 192. The lookup below
    // must use that same size to find its entry.
    const QSize pixels(qRound(96 * first.devicePixelRatioF()), qRound(96 * first.devicePixelRatioF()));
    EXPECT_EQ(images.cached(http.url(QStringLiteral("/a.png")), pixels)->size(), pixels);
    // A different size of the same address gets its own decoded picture, here 22 x 22 instead of
    // the avatar's size.
    auto probe = startTask(images.load(http.url(QStringLiteral("/a.png")), QSize(22, 22)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_EQ(probe.value()->size(), QSize(22, 22));

    SpaceAvatar broken(&images, 96);
    broken.setSpace(spaceWith("s", "Бета", http.url(QStringLiteral("/broken.png")).toString()));
    // Joins the same fetch, so once it is done the avatar has had its answer.
    auto brokenLoad = startTask(images.load(http.url(QStringLiteral("/broken.png")), pixels));
    ASSERT_TRUE(waitUntil([&] { return brokenLoad.done(); }));
    // A picture that cannot be decoded ends the task normally with a null image, so callers test
    // isNull() and need no exception handling.
    EXPECT_TRUE(brokenLoad.value()->isNull());
    // No route was set for this path. The load must still finish, again with a null image.
    auto missing = startTask(images.load(http.url(QStringLiteral("/missing.png")), QSize(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return missing.done(); }));
    EXPECT_TRUE(missing.value()->isNull());
    EXPECT_FALSE(broken.isShowingImage());
    EXPECT_EQ(broken.initial(), "Б");

    // A redirect is followed only to an address that would be loaded on its own.
    http.route(QStringLiteral("/moved.png"), FakeHttpServer::Response::redirect(http.url(QStringLiteral("/a.png"))));
    // The target is plain http to another host, which the address rule refuses, so the redirect
    // must end in a null image although its starting address was allowed.
    http.route(QStringLiteral("/away.png"),
        FakeHttpServer::Response::redirect(QUrl(QStringLiteral("http://example.com/a.png"))));
    auto moved = startTask(images.load(http.url(QStringLiteral("/moved.png")), QSize(12, 12)));
    auto away = startTask(images.load(http.url(QStringLiteral("/away.png")), QSize(12, 12)));
    ASSERT_TRUE(waitUntil([&] { return moved.done() && away.done(); }));
    // The followed redirect still delivers the size asked for on the original address.
    EXPECT_EQ(moved.value()->size(), QSize(12, 12));
    EXPECT_TRUE(away.value()->isNull());
}
