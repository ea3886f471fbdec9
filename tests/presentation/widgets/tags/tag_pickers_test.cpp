// The colour palette, icon selector and permission switches of the tag screens.
#include "presentation/widgets/tags/permission_toggle_list.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/tags/tag_color_palette.h"
#include "presentation/widgets/tags/tag_icon_selector.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "theme/theme_controller.h"

#include "screenshot.h"
#include "theme/app_colors.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The label is derived from the code, so "voice:moderate" reads "voice:moderate label". The
// description stays unset; tests that need one fill it in afterwards.
SpacePermissionItem pickerItem(const QString &code, const QString &group, bool assignable = true, bool granted = false)
{
    SpacePermissionItem entry;
    entry.code = code;
    entry.label = code + QStringLiteral(" label");
    entry.group = group;
    entry.assignableToTag = assignable;
    entry.granted = granted;
    return entry;
}

// The height is asked for at the same width the list gets, since wrapped text makes it depend on
// the width.
void showToggleList(PermissionToggleList &list)
{
    list.resize(360, list.heightForWidth(360));
    list.show();
}

// A code that is not listed has a null rectangle, which fails here instead of clicking at a
// meaningless point. The assertion leaves only this helper; the calling test runs on.
void clickToggle(PermissionToggleList &list, const QString &code)
{
    const QRect box = list.switchRect(code);
    ASSERT_FALSE(box.isNull()) << code.toStdString();
    QTest::mouseClick(&list, Qt::LeftButton, {}, box.center());
}

// The widget must really be a QAbstractButton, as the cast is unchecked. click() needs no
// position, so the picker can be used without being shown or laid out.
void clickPicker(QWidget *widget)
{
    ASSERT_TRUE(widget);
    static_cast<QAbstractButton *>(widget)->click();
}

} // namespace

// Hostile colour texts: the chip draws the default, the palette shows one
// extra swatch read leniently.
TEST(TagColorPaletteTest, ColourTextsAndTheExtraSwatch)
{
    const QColor fallback = SpaceTagChip::defaultTagColor();
    // One # and 10240 digits: every character is valid hex, so only the length can rule this text
    // out.
    const QString huge = QStringLiteral("#") + QString(10 * 1024, QLatin1Char('A'));
    struct Case
    {
        QString text;
        QColor chip;
        QColor swatch;
        int swatches;
    };
    // The chip and the palette read the same text differently. The lenient reading takes the hex
    // digits as one number and keeps its low 24 bits: "#FFF" becomes 0x000FFF, and "#1234567"
    // drops its leading 1 to give 23, 45, 67. Twelve swatches are the palette's own; a non-empty
    // text that matches none of them adds a thirteenth.
    const std::vector<Case> cases {
        { "#12345G", fallback, fallback, 13 },
        { "#FFF", fallback, QColor(0x00, 0x0F, 0xFF), 13 },
        { "red", fallback, fallback, 13 },
        { "#1234567", fallback, QColor(0x23, 0x45, 0x67), 13 },
        { huge, fallback, fallback, 13 },
        { "#ef4444", QColor("#EF4444"), QColor("#EF4444"), 12 },
        { "", fallback, fallback, 12 },
    };
    for (const Case &c : cases) {
        // Cut to twelve characters so that the 10 KB text does not flood a failure message.
        SCOPED_TRACE(c.text.left(12).toStdString());
        EXPECT_EQ(SpaceTagChip::tagColor(c.text), c.chip);
        TagColorPalette palette(c.text, {});
        const QStringList swatches = palette.swatchTexts();
        EXPECT_EQ(swatches.size(), c.swatches);
        // The extra swatch comes first, keeps the text exactly as given and is the selected one,
        // so a stored value the palette does not know stays visible.
        if (c.swatches == 13) {
            EXPECT_EQ(swatches.first(), c.text);
            EXPECT_EQ(TagColorPalette::lenientColor(swatches.first()), c.swatch);
            EXPECT_TRUE(palette.swatchAt(0)->property("selected").toBool());
        }
    }
    // The lower-case form of a palette colour marks that swatch.
    TagColorPalette lower(QStringLiteral("#ef4444"), {});
    EXPECT_TRUE(lower.swatchAt(0)->property("selected").toBool());
    EXPECT_FALSE(lower.swatchAt(1)->property("selected").toBool());
}

TEST(TagColorPaletteTest, TappingChoosesAndTappingTheChosenOneClears)
{
    QStringList chosen;
    TagColorPalette palette(QStringLiteral("#EF4444"), [&chosen](const QString &color) { chosen << color; });
    // Tapping only reports; the palette keeps the selection it was built with. Swatch 0 is still
    // the chosen one after the tap on swatch 3, so its own tap reports an empty text rather than
    // "#EF4444".
    clickPicker(palette.swatchAt(3));
    clickPicker(palette.swatchAt(0));
    EXPECT_EQ(chosen, (QStringList { "#22C55E", "" }));
}

TEST(TagIconSelectorTest, OptionsSelectionAndAccent)
{
    QStringList chosen;
    TagIconSelector selector(QStringLiteral("Shield"), QString(), [&chosen](const QString &key) { chosen << key; });
    QStringList labels;
    for (const TagIconSelector::Option &option : TagIconSelector::options())
        labels << option.label;
    EXPECT_EQ(labels, (QStringList { "Нет", "Щит", "Звезда", "Молния", "Рупор" }));
    // "Shield" is the shield on a chip, but no option here.
    for (const TagIconSelector::Option &option : TagIconSelector::options())
        EXPECT_FALSE(selector.optionFor(option.key)->property("selected").toBool()) << option.label.toStdString();
    // Without a colour the selector's accent is its own default, not the one the chip falls back
    // to.
    EXPECT_EQ(TagIconSelector::accentFor(QString()), QColor("#5865F2"));
    EXPECT_EQ(TagIconSelector::accentFor(QStringLiteral("#22C55E")), QColor("#22C55E"));

    selector.setSelection(QStringLiteral("star"), QStringLiteral("#22C55E"));
    EXPECT_TRUE(selector.optionFor(QStringLiteral("star"))->property("selected").toBool());
    // Unlike in the palette, tapping the selected option reports its key again. Clearing goes
    // through the option with the empty key.
    clickPicker(selector.optionFor(QStringLiteral("star")));
    clickPicker(selector.optionFor(QString()));
    EXPECT_EQ(chosen, (QStringList { "star", "" }));
    EXPECT_EQ(SpaceTagChip::iconName(QStringLiteral("rocket")), QStringLiteral("tag_label"));
}

TEST(PermissionToggleListTest, GroupsOrderAndSwitches)
{
    // The groups are deliberately mixed, and space:manage is the one entry that cannot be assigned
    // to a tag.
    const QList<SpacePermissionItem> catalogue { pickerItem("voice:moderate", "voice"),
        pickerItem("space:manage", "Space", false), pickerItem("space:invite_users", "Space"),
        pickerItem("space:pin_thread", "Space"), pickerItem("voice:use_soundboard", "voice") };
    // Each report carries the whole set of codes that are on, not just the one that changed.
    QList<QSet<QString>> reported;
    const QSet<QString> selected { "space:pin_thread" };
    PermissionToggleList editable(catalogue, selected, [&reported](const QSet<QString> &codes) { reported << codes; });
    showToggleList(editable);
    // Upper-case letters sort first; codes not assignable to a tag are not listed.
    // Headings read in Russian; the order stays that of the group texts.
    EXPECT_EQ(editable.headings(), (QStringList { "ПРОСТРАНСТВО", "ГОЛОСОВЫЕ КАНАЛЫ" }));
    // Known groups are matched with outer spaces ignored, as " voice " shows; an unknown one is
    // shown in upper case, so "beta" becomes "BETA".
    for (const auto &[group, heading] : std::vector<std::pair<QString, QString>> {
             { "chats", "ЧАТЫ" }, { "Space", "ПРОСТРАНСТВО" }, { " voice ", "ГОЛОСОВЫЕ КАНАЛЫ" }, { "beta", "BETA" } })
        EXPECT_EQ(PermissionToggleList::groupHeading(group), heading) << group.toStdString();
    EXPECT_EQ(editable.listedCodes(),
        (QStringList { "space:invite_users", "space:pin_thread", "voice:moderate", "voice:use_soundboard" }));
    EXPECT_TRUE(editable.switchRect("space:manage").isNull());
    EXPECT_TRUE(editable.isOn("space:pin_thread"));
    // The list keeps its own state between clicks: the set starts with space:pin_thread, gains
    // voice:moderate, then loses space:pin_thread. The second report therefore builds on the
    // first.
    clickToggle(editable, "voice:moderate");
    clickToggle(editable, "space:pin_thread");
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.at(0), (QSet<QString> { "space:pin_thread", "voice:moderate" }));
    EXPECT_EQ(reported.at(1), (QSet<QString> { "voice:moderate" }));
    EXPECT_TRUE(editable.isOn("voice:moderate"));
    EXPECT_FALSE(editable.isOn("space:pin_thread"));
    // A click on the row's text beside the switch changes nothing.
    const QRect invite = editable.switchRect("space:invite_users");
    QTest::mouseClick(&editable, Qt::LeftButton, {}, QPoint(4, invite.center().y()));
    EXPECT_EQ(reported.size(), 2);
    // From the keyboard: down from the last switch clicked skips the voice
    // heading to the next switch, and space turns it off.
    QTest::keyClick(&editable, Qt::Key_Down);
    QTest::keyClick(&editable, Qt::Key_Space);
    ASSERT_EQ(reported.size(), 3);
    // Only voice:moderate was still on, so turning it off reports an empty set, not silence.
    EXPECT_EQ(reported.at(2), QSet<QString>());
    EXPECT_FALSE(editable.isOn("voice:moderate"));

    // Read-only: on when selected or granted, never changed.
    QList<SpacePermissionItem> granted = catalogue;
    // Entry 0 is voice:moderate, on here through its grant alone, while space:invite_users is on
    // through the selection alone. Changing this copy leaves the catalogue untouched.
    granted[0].granted = true;
    PermissionToggleList readOnly(granted, { "space:invite_users" }, {}, true);
    showToggleList(readOnly);
    EXPECT_TRUE(readOnly.isReadOnly());
    EXPECT_TRUE(readOnly.isOn("voice:moderate"));
    EXPECT_TRUE(readOnly.isOn("space:invite_users"));
    EXPECT_FALSE(readOnly.isOn("space:pin_thread"));
    // A read-only list still reports switch rectangles, so this click lands on a real switch and
    // must be ignored there.
    clickToggle(readOnly, "space:pin_thread");
    EXPECT_FALSE(readOnly.isOn("space:pin_thread"));

    // The only entry is not assignable, so nothing is left to list and the placeholder text takes
    // over.
    PermissionToggleList none({ pickerItem("space:manage", "space", false) }, {});
    ASSERT_TRUE(none.emptyText());
    EXPECT_EQ(none.emptyText()->text(), QStringLiteral("Нет доступных прав"));

    // A label with markup is painted as typed: nothing reads it as rich text.
    QList<SpacePermissionItem> hostile { pickerItem("x:y", "g") };
    hostile[0].label = QStringLiteral("<b>x</b>");
    PermissionToggleList plain(hostile, {});
    // With no QLabel among the children, no label can detect the markup and render it. The one
    // text returned is the label, as the entry has no description.
    EXPECT_TRUE(plain.findChildren<QLabel *>().isEmpty());
    EXPECT_EQ(plain.textsOf("x:y"), QStringList { QStringLiteral("<b>x</b>") });
}

// Hundreds of codes are one widget whose height follows its width.
TEST(PermissionToggleListTest, ALongCatalogueIsOneWidgetMeasuredByWidth)
{
    QList<SpacePermissionItem> catalogue;
    for (int i = 0; i < 200; ++i) {
        // The remainder spreads the codes over eight groups of 25; i = 9 gives "g1:c9".
        SpacePermissionItem item
            = pickerItem(QStringLiteral("g%1:c%2").arg(i % 8).arg(i), QStringLiteral("g%1").arg(i % 8));
        item.description = QStringLiteral("Длинное описание права, которое переносится на следующую строку %1").arg(i);
        catalogue << item;
    }
    PermissionToggleList list(catalogue, {}, {}, true);
    EXPECT_TRUE(list.findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(list.listedCodes().size(), 200);
    EXPECT_EQ(list.headings().size(), 8);
    // A narrower list wraps the long descriptions onto more lines and so must be taller.
    EXPECT_GT(list.heightForWidth(200), list.heightForWidth(600));
    list.resize(600, list.heightForWidth(600));
    // The last switch lies inside the widget, below the first.
    const QRect last = list.switchRect(list.listedCodes().last());
    EXPECT_TRUE(list.rect().contains(last));
    EXPECT_GT(last.top(), list.switchRect(list.listedCodes().first()).bottom());
}

// The headings are drawn in the surface's text colour in both themes (the
// small label style is white, for filled badges).
TEST(PermissionToggleListTest, HeadingsReadOnTheSurfaceInBothThemes)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        // The theme is set before the list is built, so construction, layout and painting all see
        // the same brightness.
        ThemeController::instance().setBrightness(brightness, false);
        PermissionToggleList list({ pickerItem("space:pin_thread", "space") }, {}, {}, true);
        showToggleList(list);
        const QColor surface = appTheme(&list).colorScheme.surface;
        QImage image(list.size(), QImage::Format_ARGB32);
        // Filling with the surface colour first means that only what the list paints in another
        // colour can count as ink.
        image.fill(surface);
        list.render(&image);
        // Everything above the first switch is the heading's line.
        int inked = 0;
        for (int y = 0; y < list.switchRect("space:pin_thread").top(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += colorDistance(image.pixelColor(x, y), surface) > 120 ? 1 : 0;
        }
        // The distance limit of 120 leaves out faint differences from the surface. White text on a
        // light surface would hardly count, so a heading in the wrong colour fails here.
        EXPECT_GT(inked, 20);
    }
    // The controller is shared by the whole process, so light is put back for the tests that
    // follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST(TagPickersScreenshots, PaletteWithAnExtraSwatchAndIconSelector)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        QWidget host;
        host.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&host);
        // A seven-digit text matches no palette colour, which brings the extra swatch into the
        // picture.
        column->addWidget(new TagColorPalette(QStringLiteral("#1234567"), {}, &host));
        column->addWidget(new TagIconSelector(QStringLiteral("bolt"), QStringLiteral("#8B5CF6"), {}, &host));
        host.resize(360, 200);
        host.show();
        saveScreenshot(&host, QStringLiteral("tag_palette_and_icons") + suffix);
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

// Walking the switches from the keyboard keeps the focused one in view of the
// scroll area that holds the list, down to the last and back to the first.
TEST(PermissionToggleListTest, TheFocusedSwitchScrollsIntoView)
{
    QList<SpacePermissionItem> catalogue;
    // Two padded digits make text order and number order agree: code_02 comes before code_10.
    for (int i = 0; i < 40; ++i)
        catalogue << pickerItem(QStringLiteral("space:code_%1").arg(i, 2, 10, QLatin1Char('0')), "space");
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *list = new PermissionToggleList(catalogue, {}, [](const QSet<QString> &) {});
    // The scroll area takes ownership of the list, so it is not deleted here.
    area.setWidget(list);
    area.resize(360, 200);
    area.show();
    // Pending layout events are handled first, so that the viewport and the list have their real
    // sizes before anything is measured.
    QCoreApplication::processEvents();
    // The switch rectangle is in the list's coordinates. Mapping it to the viewport takes in the
    // current scroll offset, and the whole switch must fit, not just a part of it.
    const auto inView = [&](const QString &code) {
        const QRect box = list->switchRect(code);
        const QRect shown(list->mapTo(area.viewport(), box.topLeft()), box.size());
        return area.viewport()->rect().contains(shown);
    };
    // With nothing focused yet, the first Down lands on code_00, so step i checks code i.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(list, Qt::Key_Down);
        const QString code = QStringLiteral("space:code_%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(inView(code)) << code.toStdString();
    }
    // The focus stands on code_39 after the walk down, so the first Up reaches 38.
    for (int i = 38; i >= 0; --i) {
        QTest::keyClick(list, Qt::Key_Up);
        const QString code = QStringLiteral("space:code_%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(inView(code)) << code.toStdString();
    }
}
