// One painted row laid out and drawn on its own: the edited mark of a row
// that continues its author's group.
#include "presentation/widgets/messages/list/message_row_layout.h"
#include "theme/theme_controller.h"

#include "screenshot.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

constexpr int kRowWidth = 480;

Message rowLayoutMessage(bool edited)
{
    Message::Fields f;
    f.id = QStringLiteral("m-2");
    f.conversationId = QStringLiteral("c-1");
    f.authorId = QStringLiteral("u-2");
    f.authorName = QStringLiteral("Борис");
    f.text = QStringLiteral("исправленный текст");
    f.sentAt = QDateTime(QDate(2024, 3, 7), QTime(9, 5));
    if (edited)
        f.editedAt = QDateTime(QDate(2024, 3, 7), QTime(9, 7));
    return Message(std::move(f));
}

// Pixels of `area` that differ from `ground`.
int rowLayoutInk(const QImage &image, const QRectF &area, QColor ground)
{
    int ink = 0;
    const QRect rect = area.toAlignedRect().intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink += qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue()) > 60
                ? 1
                : 0;
        }
    }
    return ink;
}

} // namespace

TEST(MessageRowLayoutTest, AGroupedEditedRowShowsTheMarkUnderItsHoverTime)
{
    ThemeController::instance().setBrightness(Brightness::light, false);
    const AppThemeData &theme = ThemeController::instance().current();
    const MessageRowStyle style = MessageRowStyle::from(theme, 14);
    const qreal timeLine = QFontMetricsF(style.font(11, 500)).height();
    struct Case
    {
        const char *name;
        bool grouped;
        bool edited;
        bool markUnderTime;
    };
    const std::vector<Case> cases {
        { "grouped and edited", true, true, true },
        { "grouped, never edited", true, false, false },
        // The header carries the mark of a row that has one.
        { "own header, edited", false, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Message message = rowLayoutMessage(c.edited);
        MessageListModel::RowInfo row;
        row.message = &message;
        row.grouped = c.grouped;
        MessageContentCache cache;
        MessageBodyLayout *body = cache.body(message, style, 1);
        const MessageRowGeometry g = message_row_layout::layout(row, kRowWidth, style, body);
        ASSERT_EQ(!g.groupedEdited.isNull(), c.markUnderTime);
        if (!c.markUnderTime)
            continue;

        // Under the time, in the same strip, clear of the text, inside the row.
        EXPECT_GE(g.groupedEdited.top(), g.groupedTime.top() + 5 + timeLine);
        EXPECT_EQ(g.groupedEdited.right(), g.groupedTime.right());
        EXPECT_LE(g.groupedEdited.right(), g.body.left());
        EXPECT_LE(g.groupedEdited.bottom() + MessageRowStyle::groupedPadding, g.height);

        // Drawn with the time while hovered, and not at all otherwise.
        for (const bool hovered : { true, false }) {
            SCOPED_TRACE(hovered ? "hovered" : "not hovered");
            QImage image(kRowWidth, qCeil(g.height), QImage::Format_ARGB32_Premultiplied);
            image.fill(theme.colorScheme.surface);
            {
                QPainter painter(&image);
                MessageRowPaintState state;
                state.hovered = hovered;
                message_row_layout::paint(&painter, row, g, style, body, state);
            }
            const QColor ground = image.pixelColor(1, qRound(g.groupedEdited.center().y()));
            const int ink = rowLayoutInk(image, g.groupedEdited, ground);
            if (hovered) {
                EXPECT_GT(ink, 10);
                const QString path = screenshotPath(QStringLiteral("message_row_grouped_edited_hovered"));
                EXPECT_TRUE(image.save(path)) << path.toStdString();
            } else {
                EXPECT_EQ(ink, 0);
            }
        }
    }
}

// The rows draw their names, times, badges and quoted lines from labels shaped
// once; a label lands on the same pixels as the drawText it stands for, at
// whole and fractional row offsets, fitting its box or clipped by it.
TEST(MessageRowLayoutTest, ALabelDrawsTheSamePixelsAsDrawText)
{
    const MessageRowStyle style = MessageRowStyle::from(ThemeController::instance().current(), 14);
    struct Case
    {
        const char *name;
        QString text;
        qreal pixelSize;
        int weight;
        bool italic;
        Qt::Alignment alignment;
        QRectF box;
        QPointF offset;
    };
    const QRectF wide(6, 4, 220, 20);
    const Case cases[] = {
        { "time", "09:05", 11, 400, false, Qt::AlignVCenter, wide, { 0, 0 } },
        { "name at a fractional offset", "Борис Годунов", 14, 600, false, Qt::AlignVCenter, wide, { 0.4, 7.6 } },
        { "edited mark", "ред.", 11, 400, true, Qt::AlignRight | Qt::AlignTop, wide, { 0, 0.5 } },
        { "badge centred", "БОТ", 11, 600, false, Qt::AlignCenter, QRectF(10, 6, 40, 16), { 0, 0 } },
        { "quoted line", "Ответ для user2 — a quoted line, with punctuation!", 12, 400, false, Qt::AlignVCenter, wide,
            { 0, 3.25 } },
        { "clipped by its box", "a name far wider than the room it is given", 14, 600, false, Qt::AlignVCenter,
            QRectF(6, 4, 90, 20), { 0, 0 } },
    };
    MessageRowLabels labels;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected(240, 40, QImage::Format_ARGB32_Premultiplied);
        QImage actual(expected.size(), expected.format());
        expected.fill(Qt::white);
        actual.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.translate(c.offset);
            painter.setPen(Qt::black);
            painter.setFont(style.font(c.pixelSize, c.weight, c.italic));
            painter.drawText(c.box, int(c.alignment), c.text);
        }
        {
            QPainter painter(&actual);
            painter.translate(c.offset);
            painter.setPen(Qt::black);
            MessageRowLabels::draw(
                &painter, c.box, c.alignment, labels.get(c.text, style, c.pixelSize, c.weight, c.italic));
        }
        EXPECT_GT(rowLayoutInk(actual, actual.rect(), Qt::white), 0);
        EXPECT_TRUE(actual == expected) << "the label lands on other pixels than drawText";
        EXPECT_DOUBLE_EQ(labels.get(c.text, style, c.pixelSize, c.weight, c.italic).width,
            QFontMetricsF(style.font(c.pixelSize, c.weight, c.italic)).horizontalAdvance(c.text));
    }
}

// A quote too long for one line breaks after the last whole word that fits,
// and the rest goes on the second line, elided; a very long quote breaks the
// same way.
TEST(MessageRowLayoutTest, AQuoteBreaksAfterTheLastWordThatFits)
{
    const MessageRowStyle style = MessageRowStyle::from(ThemeController::instance().current(), 14);
    const QFontMetricsF metrics(style.font(12));
    const QString words = QStringLiteral("цитата из длинного обсуждения, которая никак не помещается в одну строку ");
    struct Case
    {
        const char *name;
        QString text;
        qreal width;
    };
    const Case cases[] = {
        { "a few lines' worth", words.repeated(3).trimmed(), 260 },
        { "thousands of words", words.repeated(400).trimmed(), 300 },
        { "narrow", words.trimmed(), 90 },
    };
    MessageRowLabels labels;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto &[first, second] = labels.replyLines(c.text, false, 2, c.width, style);
        ASSERT_FALSE(first.isEmpty());
        EXPECT_TRUE(c.text.startsWith(first));
        EXPECT_LE(metrics.horizontalAdvance(first), c.width);
        // The next word would not have fitted.
        const qsizetype nextEnd = c.text.indexOf(u' ', first.size() + 1);
        EXPECT_GT(metrics.horizontalAdvance(c.text.left(nextEnd < 0 ? c.text.size() : nextEnd)), c.width);
        EXPECT_TRUE(c.text.at(first.size()).isSpace());
        EXPECT_LE(metrics.horizontalAdvance(second), c.width);
        EXPECT_TRUE(second.endsWith(QChar(0x2026))) << second.toStdString();
    }
}

// A quote's lines are the ones measured over the whole quoted text: the
// longest start that fits, cut after its last whole word, and the rest
// elided; the line count says whether the whole text is wider than the
// line. Measuring them looks only at the start of a long quote: a quote of
// 20,000 characters costs what its first 2,000 do.
TEST(MessageRowLayoutTest, AQuoteOfALongMessageIsMeasuredByItsStartOnly)
{
    const MessageRowStyle style = MessageRowStyle::from(ThemeController::instance().current(), 14);
    const QFontMetricsF metrics(style.font(12));
    // The lines as measuring the whole text gives them.
    const auto wholeLines = [&metrics](const QString &text, qreal width) {
        qsizetype fitting = 0;
        while (fitting < text.size() && metrics.horizontalAdvance(text.left(fitting + 1)) <= width)
            ++fitting;
        qsizetype cut = 0;
        for (qsizetype i = fitting; i >= 1 && cut == 0; --i) {
            if (i == text.size() || text.at(i).isSpace())
                cut = i;
        }
        if (cut == 0)
            cut = std::max<qsizetype>(1, text.size() / 2);
        return std::pair { text.left(cut), metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width) };
    };
    const QString words = QStringLiteral("ответ на длинное сообщение, quoted once more; ");
    QString unbroken;
    while (unbroken.size() < 3000)
        unbroken += QStringLiteral("безпробелов");
    struct Case
    {
        const char *name;
        QString text;
        qreal width;
        int lines;
    };
    const Case cases[] = {
        { "short", QStringLiteral("коротко"), 300, 1 },
        { "just over a line", words.repeated(2).trimmed(), 300, 2 },
        { "20,000 characters", words.repeated(20000 / words.size() + 1).left(20000).trimmed(), 300, 2 },
        { "20,000 characters, narrow", words.repeated(20000 / words.size() + 1).left(20000).trimmed(), 40, 2 },
        { "one word of 3,000 characters", unbroken, 300, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageRowLabels labels;
        ASSERT_EQ(labels.replyLineCount(c.text, c.width, style), c.lines);
        EXPECT_EQ(c.lines == 1, labels.get(c.text, style, 12).width <= c.width);
        const auto lines = labels.replyLines(c.text, false, c.lines, c.width, style, c.lines == 1);
        if (c.lines == 2)
            EXPECT_EQ(lines, wholeLines(c.text, c.width));
        else
            EXPECT_EQ(lines, std::pair(c.text, QString()));
    }
    // The same start, 2,000 or 20,000 characters long: the same work.
    const QString longest = words.repeated(20000 / words.size() + 1).left(20000);
    const auto measured = [&style](const QString &text) {
        MessageRowLabels labels;
        const int lines = labels.replyLineCount(text, 300, style);
        labels.replyLines(text, false, lines, 300, style);
        return labels.measuredCharacters();
    };
    EXPECT_GT(measured(longest.left(2000)), 0);
    EXPECT_EQ(measured(longest), measured(longest.left(2000)));
}
