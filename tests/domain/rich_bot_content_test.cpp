/*
 * Checks how the JSON metadata of a bot message becomes parts that can be shown. The first tests
 * cover the helpers for text, colours, sizes, links and footers; the next ones run whole objects
 * through RichBotContent::read, which gives an ordered list of parts or nothing.
 * BotMessageContent::read starts one step earlier, from the raw text, and there the size limit,
 * the cap on parts and the agent run marker are checked.
 */
#include "domain/entities/bot_message_content.h"
#include "domain/entities/rich_bot_content.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject richJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(RichBotContentTest, ConvertsMrkdwnStepByStep)
{
    // The order of the conversions matters. Were _word_ turned into *word* before the bold step,
    // that step would double its stars, and **kept** shows that doubled stars are left alone. In
    // the script case &amp; has to be decoded first: it leaves &lt;script&gt;, which a further
    // step turns into <script>.
    const std::vector<std::pair<QString, QString>> cases {
        { "<https://a.io|the site>", "[the site](https://a.io)" },
        { "see <https://a.io>", "see https://a.io" },
        { "*bold* and **kept**", "**bold** and **kept**" },
        { "_word_", "*word*" },
        { "~gone~", "~~gone~~" },
        { "&amp;lt;script&amp;gt;", "<script>" },
        { "a &amp; b", "a & b" },
        { "", "" },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(rich_bot::mrkdwnToMarkdown(text), expected) << text.toStdString();
}

TEST(RichBotContentTest, ColourRuleFileSizesAndLinks)
{
    // Absent, empty, unknown and non-text colours share one default. Six hex digits get full
    // alpha, FF, while eight digits already carry their alpha in front.
    EXPECT_EQ(rich_bot::colorFor(QJsonValue()), 0xFF2BA9B3u);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("")), 0xFF2BA9B3u);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("good")), 0xFF2EB67Du);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("warning")), 0xFFECB22Eu);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("danger")), 0xFFE01E5Au);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("#112233")), 0xFF112233u);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("#80112233")), 0x80112233u);
    EXPECT_EQ(rich_bot::colorFor(QStringLiteral("purple")), 0xFF2BA9B3u);
    EXPECT_EQ(rich_bot::colorFor(42), 0xFF2BA9B3u);

    EXPECT_EQ(rich_bot::fileSizeText(512), QStringLiteral("512B"));
    EXPECT_EQ(rich_bot::fileSizeText(1536), QStringLiteral("1.5KB"));
    // The unit is chosen from the bytes before rounding: 1048575 is one byte short of a megabyte,
    // so it stays in KB although 1023.999 is shown as 1024.0.
    EXPECT_EQ(rich_bot::fileSizeText(1048575), QStringLiteral("1024.0KB"));
    EXPECT_EQ(rich_bot::fileSizeText(1048576), QStringLiteral("1.0MB"));

    EXPECT_TRUE(rich_bot::isOpenableLink(QStringLiteral("https://a.io/x")));
    EXPECT_TRUE(rich_bot::isOpenableLink(QStringLiteral("HTTP://a.io")));
    for (const char *link : { "mailto:a@b.io", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "" })
        EXPECT_FALSE(rich_bot::isOpenableLink(QString::fromLatin1(link))) << link;

    // A number is read as seconds since the epoch and shown in local time, so the expected text
    // depends on the machine's zone. The ISO text must give 07:05 in any zone, which means its own
    // clock time is kept.
    const QString epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(rich_bot::footerText(QStringLiteral("CI"), 0), QStringLiteral("CI | ") + epoch);
    EXPECT_EQ(rich_bot::footerText(QStringLiteral("CI"), QStringLiteral("2026-01-02T07:05:00+03:00")),
        QStringLiteral("CI | 07:05"));
    // Without a readable time the separator is dropped along with it.
    EXPECT_EQ(rich_bot::footerText(QStringLiteral("CI"), QStringLiteral("yesterday")), QStringLiteral("CI"));
    EXPECT_EQ(rich_bot::footerText(QStringLiteral("CI"), QJsonValue()), QStringLiteral("CI"));
}

TEST(RichBotContentTest, ReadsPartsInOrderAndSkipsWhatGivesNone)
{
    const std::optional<RichBotContent> content = RichBotContent::read(richJson(R"({
        "attachments": [{"color": "good", "title": "Build", "text": "*ok*", "fields": [{"title": "A", "value": "_b_", "short": true}, 5]}, "x"],
        "blocks": [{"type": "header", "text": "Plain *kept*"}, {"type": "header"}, {"type": "unknown"},
                   {"type": "section", "text": "single *stars*"}, {"type": "section", "text": {"type": "mrkdwn", "text": "*b*"}},
                   {"type": "actions", "elements": [{"type": "button", "url": "https://a.io", "text": {"text": "Go"}}, {"type": "button"}]},
                   {"type": "actions", "elements": [{"type": "button"}]}, {"type": "context"}],
        "message": {"buttons": [{"url": "https://b.io"}, {"text": "no url"}], "files": [{"url": "https://c.io/f", "size": 1536}]}
    })"));
    ASSERT_TRUE(content);
    // The parts are one attachment, five blocks, a row of buttons and a list of files. The header
    // without text, the unknown type and the actions block whose only button has no url give none,
    // while the empty context block still counts.
    ASSERT_EQ(content->parts.size(), 8);
    const auto &attachment = std::get<RichAttachment>(content->parts.at(0));
    EXPECT_EQ(attachment.color, 0xFF2EB67Du);
    EXPECT_EQ(attachment.text, QStringLiteral("**ok**"));
    ASSERT_EQ(attachment.fields.size(), 1);
    EXPECT_EQ(attachment.fields.at(0), (RichField { "A", "*b*", true }));
    // Block text given as a plain string keeps its stars; the mrkdwn object two parts later is
    // converted, and so is the attachment text above.
    EXPECT_EQ(std::get<RichBlock>(content->parts.at(1)).text, QStringLiteral("Plain *kept*"));
    EXPECT_EQ(std::get<RichBlock>(content->parts.at(2)).text, QStringLiteral("single *stars*"));
    EXPECT_EQ(std::get<RichBlock>(content->parts.at(3)).text, QStringLiteral("**b**"));
    EXPECT_EQ(std::get<RichBlock>(content->parts.at(4)).links, (QList<RichLink> { { "https://a.io", "Go" } }));
    EXPECT_EQ(std::get<RichBlock>(content->parts.at(5)).type, RichBlock::Type::context);
    // The button with a url but no text gets a stock label, as the file without a name does below,
    // while the button without a url is dropped.
    EXPECT_EQ(std::get<RichLinkRow>(content->parts.at(6)).links, (QList<RichLink> { { "https://b.io", "Ссылка" } }));
    const RichFileList files = std::get<RichFileList>(content->parts.at(7));
    ASSERT_EQ(files.files.size(), 1);
    EXPECT_EQ(files.files.at(0).name, QStringLiteral("Файл"));
    EXPECT_EQ(files.files.at(0).size, 1536);
}

TEST(RichBotContentTest, VersionOneBlocksPollsAndHostileMetadataGiveNoRichView)
{
    EXPECT_FALSE(RichBotContent::read(richJson(R"({"version": 1, "blocks": [{"type": "section", "text": "x"}]})")));
    EXPECT_TRUE(RichBotContent::read(richJson(R"({"blocks": [{"type": "section", "text": "x"}]})")));
    EXPECT_FALSE(RichBotContent::read(richJson(R"({"poll": {}, "blocks": [{"type": "divider"}]})")));
    // Lists of the wrong kind read as no content here instead of throwing.
    EXPECT_FALSE(RichBotContent::read(richJson(R"({"blocks": 5, "attachments": {}})")));

    // Over the size limit nothing is read, however valid.
    QString huge = QStringLiteral(R"({"attachments":[{"title":")") + QString(1024 * 1024, QLatin1Char('a'))
        + QStringLiteral(R"("}]})");
    // The title alone is 1048576 letters long, and the JSON around it takes the text above that.
    const BotMessageContent tooLarge = BotMessageContent::read(huge);
    EXPECT_FALSE(tooLarge.rich);
    EXPECT_FALSE(tooLarge.poll);

    // Ten thousand blocks: only the first parts are kept.
    QString many = QStringLiteral(R"({"blocks":[)");
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral(R"({"type":"divider"},)");
    // The last block has no trailing comma, which keeps the array valid JSON; it makes 10001
    // blocks in all.
    many += QStringLiteral(R"({"type":"divider"}]})");
    const BotMessageContent capped = BotMessageContent::read(many);
    ASSERT_TRUE(capped.rich);
    EXPECT_EQ(capped.rich->parts.size(), RichBotContent::kMaxParts);

    // One decode serves every reader.
    const BotMessageContent run = BotMessageContent::read(QStringLiteral(R"({"kind":"agent_run"})"));
    // The kind alone sets the marker; with no run data beside it, run stays empty.
    EXPECT_TRUE(run.declaresAgentRun);
    EXPECT_FALSE(run.run);
}
