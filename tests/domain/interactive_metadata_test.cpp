/*
 * Pins how the JSON that describes a message's interactive blocks becomes typed values, and which
 * damaged input is dropped, replaced by a default or refused. The first two tests send whole texts
 * through InteractiveMetadata::tryParse; the later ones hand one element or dialog straight to its
 * own tryParse, so a failure points at the level that broke. They share one convention: input that
 * cannot be used comes back as an empty optional. Where a test walks a table, SCOPED_TRACE names
 * the row that failed.
 */
#include "domain/entities/interactive_metadata.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives a null document, whose object() is empty. A typo in one of the
// literals therefore shows up as a refused element, not as a parse error.
QJsonObject interactiveJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Holds the four members whose loss or damage makes the tests below expect a refusal: type,
// action_id, signed_token and text.
const char *const kButton = R"({"type":"button","action_id":"a1","signed_token":"t1","text":"Go"})";

// Both arguments are pasted in as raw JSON, so the version 1 arrives as a number and "\"1\"" as a
// text. The two-argument arg() fills both places in one pass, so a percent sign inside the
// elements is not taken for another placeholder.
QString interactiveMetadataWith(const QString &version, const QString &elements)
{
    return QStringLiteral(R"({"version":%1,"blocks":[{"type":"actions","elements":[%2]}]})").arg(version, elements);
}

} // namespace

// The number 1, in either spelling, and the exact text "1" are accepted; "01" is refused, so a
// text version is not converted to a number first. A block counts when it is an actions block with
// at least one readable element, and a text without such a block yields nothing at all, not
// metadata with an empty list.
TEST(InteractiveMetadataTest, ReadsOnlyVersionOneTextsWithAReadableBlock)
{
    const QString button = QString::fromUtf8(kButton);
    struct Case
    {
        const char *name;
        // A null optional is metadata that is absent; it must give the same result as an empty or
        // broken text.
        std::optional<QString> text;
        int blocks; // 0: nothing read
    };
    const std::vector<Case> cases {
        { "version 1", interactiveMetadataWith("1", button), 1 },
        { "version 1.0", interactiveMetadataWith("1.0", button), 1 },
        { "version text", interactiveMetadataWith("\"1\"", button), 1 },
        { "version 01", interactiveMetadataWith("\"01\"", button), 0 },
        { "version 2", interactiveMetadataWith("2", button), 0 },
        { "no version", QStringLiteral(R"({"blocks":[{"type":"actions","elements":[%1]}]})").arg(button), 0 },
        { "only other blocks",
            QStringLiteral(R"({"version":1,"blocks":[{"type":"section","elements":[%1]}]})").arg(button), 0 },
        { "only unsigned elements", interactiveMetadataWith("1", R"({"type":"button","action_id":"a1","text":"Go"})"),
            0 },
        { "empty token",
            interactiveMetadataWith("1", R"({"type":"button","action_id":"a1","signed_token":"","text":"Go"})"), 0 },
        { "readable block beside junk",
            QStringLiteral(
                R"({"version":1,"blocks":[5,{"type":"actions","elements":[]},{"type":"actions","elements":[%1]}]})")
                .arg(button),
            1 },
        { "empty blocks", QStringLiteral(R"({"version":1,"blocks":[]})"), 0 },
        { "blocks not a list", QStringLiteral(R"({"version":1,"blocks":{}})"), 0 },
        { "elements not a list", QStringLiteral(R"({"version":1,"blocks":[{"type":"actions","elements":{}}]})"), 0 },
        { "not an object", QStringLiteral("[1]"), 0 },
        { "not JSON", QStringLiteral("{\"version\":"), 0 },
        { "empty", QString(), 0 },
        { "none", std::nullopt, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InteractiveMetadata> parsed = InteractiveMetadata::tryParse(c.text);
        // A failed assertion ends the whole test, so rows after the first mismatch are not run.
        ASSERT_EQ(parsed.has_value(), c.blocks > 0);
        if (parsed) {
            EXPECT_EQ(parsed->blocks.size(), c.blocks);
        }
    }
}

// Five elements go in and two come out. The link, the button whose text is only spaces and the
// bare string are dropped, and the select moves up from position 3 to position 1.
TEST(InteractiveMetadataTest, DropsUnreadableElementsAndKeepsTheirSiblingsInOrder)
{
    const QString text = interactiveMetadataWith("1",
        QStringLiteral(
            R"({"type":"button","action_id":"first","signed_token":"t","text":" OK "},)"
            R"({"type":"link","action_id":"l","signed_token":"t","url":"https://x"},)"
            R"({"type":"button","action_id":"blank","signed_token":"t","text":"  "},)"
            R"({"type":"select","action_id":"pick","signed_token":"t","options":[{"value":"v","label":"L"}]},)"
            R"("not an object")"));
    const std::optional<InteractiveMetadata> parsed = InteractiveMetadata::tryParse(text);
    ASSERT_TRUE(parsed);
    const QList<InteractiveElement::Parsed> &elements = parsed->blocks.at(0).elements;
    ASSERT_EQ(elements.size(), 2);
    ASSERT_TRUE(std::holds_alternative<ButtonElement>(elements.at(0)));
    // The text is tested for being blank but stored as written, so the spaces around OK survive.
    EXPECT_EQ(std::get<ButtonElement>(elements.at(0)).text, " OK ");
    EXPECT_EQ(elementBase(elements.at(1)).actionId, "pick");
    EXPECT_TRUE(std::holds_alternative<SelectElement>(elements.at(1)));
}

// Optional members fail alone while required ones take the element with them. An object under data
// reads as an empty text, style 1 as the default style, and a confirm without text as no
// confirmation; a numeric text or type, or an empty action_id, refuses the button.
TEST(InteractiveMetadataTest, ElementFieldsFallBackPerMember)
{
    struct Case
    {
        const char *name;
        const char *json;
        // False when the whole element is refused; the three expectations after it are then not
        // looked at.
        bool read;
        QString data;
        ButtonStyle style;
        bool confirmed;
    };
    const std::vector<Case> cases {
        { "plain", kButton, true, "", ButtonStyle::defaultStyle, false },
        { "data text and primary",
            R"({"type":"button","action_id":"a","signed_token":"t","text":"Go","data":"x=1","style":"primary"})", true,
            "x=1", ButtonStyle::primary, false },
        { "data object and danger",
            R"({"type":"button","action_id":"a","signed_token":"t","text":"Go","data":{"x":1},"style":"danger"})", true,
            "", ButtonStyle::danger, false },
        { "style not a text", R"({"type":"button","action_id":"a","signed_token":"t","text":"Go","style":1})", true, "",
            ButtonStyle::defaultStyle, false },
        { "confirm without text",
            R"({"type":"button","action_id":"a","signed_token":"t","text":"Go","confirm":{"title":"Sure?"}})", true, "",
            ButtonStyle::defaultStyle, false },
        { "confirm complete",
            R"({"type":"button","action_id":"a","signed_token":"t","text":"Go","confirm":{"title":"Sure?","text":"Really"}})",
            true, "", ButtonStyle::defaultStyle, true },
        { "text not a text", R"({"type":"button","action_id":"a","signed_token":"t","text":5})", false, "",
            ButtonStyle::defaultStyle, false },
        { "type not a text", R"({"type":1,"action_id":"a","signed_token":"t","text":"Go"})", false, "",
            ButtonStyle::defaultStyle, false },
        { "empty action id", R"({"type":"button","action_id":"","signed_token":"t","text":"Go"})", false, "",
            ButtonStyle::defaultStyle, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InteractiveElement::Parsed> parsed = InteractiveElement::tryParse(interactiveJson(c.json));
        ASSERT_EQ(parsed.has_value(), c.read);
        if (!parsed)
            continue;
        const ButtonElement &button = std::get<ButtonElement>(*parsed);
        EXPECT_EQ(button.data, c.data);
        EXPECT_EQ(button.style, c.style);
        EXPECT_EQ(button.confirm.has_value(), c.confirmed);
    }
}

// Entries that are not texts are ignored, and a list left without ids restricts nobody: [1,2]
// shows the button to both users, while [3,"u2"] keeps u2 and so hides it from u1. A value that is
// not a list acts like an absent key.
TEST(InteractiveMetadataTest, VisibilityListKeepsOnlyTextIds)
{
    struct Case
    {
        const char *name;
        // Spliced in before the closing brace, so a non-empty fragment has to bring its own
        // leading comma.
        const char *ids;
        bool visibleToU1;
        bool visibleToU2;
    };
    const std::vector<Case> cases {
        { "absent", "", true, true },
        { "only numbers", R"(,"visibility_user_ids":[1,2])", true, true },
        { "one user", R"(,"visibility_user_ids":["u1"])", true, false },
        { "user among numbers", R"(,"visibility_user_ids":[3,"u2"])", false, true },
        { "not a list", R"(,"visibility_user_ids":"u1")", true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json
            = QByteArray(R"({"type":"button","action_id":"a","signed_token":"t","text":"Go")") + c.ids + "}";
        const std::optional<InteractiveElement::Parsed> parsed = InteractiveElement::tryParse(interactiveJson(json));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(elementBase(*parsed).isVisibleTo("u1"), c.visibleToU1);
        EXPECT_EQ(elementBase(*parsed).isVisibleTo("u2"), c.visibleToU2);
    }
}

// A select without a single usable option is refused, whether the list is empty, holds only
// unreadable entries or is not a list.
TEST(InteractiveMetadataTest, SelectNeedsAReadableOptionAndANonEmptyPlaceholder)
{
    // constData() points into a temporary that lives until the end of the full expression;
    // interactiveJson copies the bytes before that.
    const auto select = [](const char *rest) {
        return InteractiveElement::tryParse(interactiveJson(
            (QByteArray(R"({"type":"select","action_id":"s","signed_token":"t",)") + rest + "}").constData()));
    };
    EXPECT_FALSE(select(R"("options":[{"value":"v","label":""}])"));
    EXPECT_FALSE(select(R"("options":[])"));
    EXPECT_FALSE(select(R"("options":"v")"));

    // Of the three options only a/A is left: the first has an empty label and the last is a
    // number. The empty placeholder becomes none, not an empty text.
    const auto mixed = select(R"("options":[{"value":"v","label":""},{"value":"a","label":"A"},7],"placeholder":"")");
    ASSERT_TRUE(mixed);
    const SelectElement &element = std::get<SelectElement>(*mixed);
    EXPECT_EQ(element.options, (QList<SelectOption> { { "a", "A" } }));
    EXPECT_EQ(element.placeholder, std::nullopt);

    const auto placed = select(R"("options":[{"value":"a","label":"A"}],"placeholder":"Выберите")");
    ASSERT_TRUE(placed);
    EXPECT_EQ(std::get<SelectElement>(*placed).placeholder, "Выберите");
}

// Each label falls back to its built-in wording when it is missing, empty or not a text; it does
// not make the dialog unreadable.
TEST(InteractiveMetadataTest, ConfirmationLabelsFallBack)
{
    struct Case
    {
        const char *name;
        const char *json;
        QString confirm;
        QString cancel;
    };
    const std::vector<Case> cases {
        { "no labels", R"({"title":"T","text":"X"})", "OK", "Отмена" },
        { "empty labels", R"({"title":"T","text":"X","confirm_label":"","cancel_label":""})", "OK", "Отмена" },
        { "labels not texts", R"({"title":"T","text":"X","confirm_label":1,"cancel_label":true})", "OK", "Отмена" },
        { "own labels", R"({"title":"T","text":"X","confirm_label":"Да","cancel_label":"Нет"})", "Да", "Нет" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ConfirmDialog> dialog = ConfirmDialog::tryParse(QJsonValue(interactiveJson(c.json)));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->confirmLabel, c.confirm);
        EXPECT_EQ(dialog->cancelLabel, c.cancel);
    }
    // Title and text have no such fallback: a title of spaces counts as missing, and a value that
    // is not an object gives no dialog.
    EXPECT_FALSE(ConfirmDialog::tryParse(QJsonValue(interactiveJson(R"({"title":"  ","text":"X"})"))));
    EXPECT_FALSE(ConfirmDialog::tryParse(QJsonValue(QStringLiteral("confirm"))));
}
