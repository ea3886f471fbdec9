#include "core/emoji/emoji_data_set.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

const EmojiDataSet &emojiData()
{
    return EmojiDataSet::instance();
}

bool emojiHasCodePointIn(const QString &emoji, char32_t from, char32_t to)
{
    for (char32_t cp : emoji.toUcs4()) {
        if (cp >= from && cp <= to)
            return true;
    }
    return false;
}

} // namespace

TEST(EmojiDataSetTest, CategoriesHoldTheUnicodeGroupsWithoutSkinTonesOrComponents)
{
    const EmojiDataSet &data = emojiData();
    // Lower bounds well under Unicode 15's counts and upper bounds that skin-tone
    // variants (five per person emoji) would break.
    struct Case
    {
        EmojiCategory category;
        int atLeast;
        int atMost;
        QString first;
        QStringList holds;
    };
    const std::vector<Case> cases {
        { EmojiCategory::smileysPeople, 400, 800, "😀", { "😂", "❤️", "👋", "👍", "🧑‍💻", "💋" } },
        { EmojiCategory::animalsNature, 100, 250, "🐵", { "🐱", "🌵" } },
        { EmojiCategory::foodDrink, 100, 200, "🍇", { "🍕", "☕" } },
        { EmojiCategory::activities, 60, 130, "🎃", { "⚽", "🎉", "🎄" } },
        { EmojiCategory::travelPlaces, 150, 300, "🌍", { "✈️", "🚗" } },
        { EmojiCategory::objects, 180, 320, "👓", { "💡", "📱" } },
        { EmojiCategory::symbols, 180, 320, "🏧", { "♻️", "#️⃣" } },
        { EmojiCategory::flags, 200, 300, "🏁", { "🇷🇺", "🇬🇧" } },
    };
    int total = 0;
    QSet<QString> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.category));
        const QStringList emoji = data.emojiOf(c.category);
        EXPECT_GE(emoji.size(), c.atLeast);
        EXPECT_LE(emoji.size(), c.atMost);
        ASSERT_FALSE(emoji.isEmpty());
        EXPECT_EQ(emoji.first(), c.first);
        for (const QString &e : c.holds)
            EXPECT_TRUE(emoji.contains(e)) << e.toStdString();
        for (const QString &e : emoji) {
            EXPECT_FALSE(emojiHasCodePointIn(e, 0x1F3FB, 0x1F3FF)) << "skin tone in " << e.toStdString();
            EXPECT_FALSE(seen.contains(e)) << "twice: " << e.toStdString();
            seen.insert(e);
        }
        total += int(emoji.size());
    }
    EXPECT_EQ(total, data.size());

    // The "Component" group (skin tones and hair styles alone) is left out, while
    // people with those hair styles stay.
    for (const QString &component :
        { QStringLiteral("🏻"), QStringLiteral("🏿"), QStringLiteral("🦰"), QStringLiteral("🦳") })
        EXPECT_FALSE(seen.contains(component)) << component.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("👨‍🦰")));
}

TEST(EmojiDataSetTest, FacesComeBeforePeopleInTheFirstCategory)
{
    const QStringList first = emojiData().emojiOf(EmojiCategory::smileysPeople);
    const qsizetype lastFace = first.indexOf(QStringLiteral("💤"));
    const qsizetype firstPerson = first.indexOf(QStringLiteral("👋"));
    ASSERT_GE(lastFace, 0);
    EXPECT_EQ(firstPerson, lastFace + 1);
}

TEST(EmojiDataSetTest, EmojiKeepTheirFullyQualifiedText)
{
    // Red heart is stored with its variation selector, never the bare U+2764.
    const QStringList faces = emojiData().emojiOf(EmojiCategory::smileysPeople);
    EXPECT_TRUE(faces.contains(QString::fromUcs4(U"\u2764\uFE0F")));
    EXPECT_FALSE(faces.contains(QString::fromUcs4(U"\u2764")));
    // So is a keycap, with the selector before the combining mark.
    EXPECT_TRUE(emojiData().emojiOf(EmojiCategory::symbols).contains(QString::fromUcs4(U"#\uFE0F\u20E3")));
}

TEST(EmojiDataSetTest, SearchFindsEnglishAndRussianKeywords)
{
    struct Case
    {
        const char *query;
        QStringList includes;
        QStringList excludes;
    };
    const std::vector<Case> cases {
        { "heart", { "❤️", "💔" }, { "😀" } },
        { "HEART", { "❤️" }, {} },
        { "red heart", { "❤️" }, { "💙" } },
        { "сердце", { "❤️", "💔" }, { "😀" } },
        { "Сердце", { "❤️" }, {} },
        { "кот", { "🐱", "🐈" }, { "🐶" } },
        { "cat", { "🐱", "🐈" }, { "🐶" } },
        { "улыб", { "😀", "🙂" }, { "🐱" } },
        // "ё" and "е" are the same letter for search.
        { "ёлка", { "🎄" }, {} },
        { "елка", { "🎄" }, {} },
        // Flags come with their country from the derived names.
        { "россия", { "🇷🇺" }, { "🇬🇧" } },
        { "flag russia", { "🇷🇺" }, { "🇬🇧" } },
        { "  fire  ", { "🔥" }, {} },
        { "thumbs up", { "👍" }, { "👎" } },
        { "zzqxj", {}, { "😀" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const QStringList found = emojiData().search(QString::fromUtf8(c.query));
        for (const QString &e : c.includes)
            EXPECT_TRUE(found.contains(e)) << e.toStdString();
        for (const QString &e : c.excludes)
            EXPECT_FALSE(found.contains(e)) << e.toStdString();
        if (c.includes.isEmpty()) {
            EXPECT_TRUE(found.isEmpty());
        }
    }
    EXPECT_TRUE(emojiData().search(QStringLiteral("   ")).isEmpty());
}

TEST(EmojiDataSetTest, SearchMatchesWordStartsInTheDataSetsOrder)
{
    const EmojiDataSet data({
        { "🅰", EmojiCategory::symbols, "alpha|first letter" },
        { "🅱", EmojiCategory::symbols, "beta|second letter" },
        { "🐝", EmojiCategory::animalsNature, "bee|alphabet insect" },
    });
    struct Case
    {
        const char *query;
        QStringList expected;
    };
    const std::vector<Case> cases {
        { "alpha", { "🅰", "🐝" } },
        { "letter", { "🅰", "🅱" } },
        { "etter", {} }, // inside a word is no match
        { "sec let", { "🅱" } },
        { "alpha insect", { "🐝" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(data.search(QString::fromUtf8(c.query)), c.expected);
    }
    EXPECT_TRUE(data.emojiOf(EmojiCategory::flags).isEmpty());
}
