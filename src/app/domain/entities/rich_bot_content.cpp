/*
 * Turns a message's decoded metadata object into a capped list of typed parts, and holds the text,
 * colour and link helpers that go with it. RichBotContent::read drives the work: it turns away
 * polls and version-1 blocks, then gathers attachments, blocks, link buttons and files in that
 * order until the list is full. The item readers go through richText and richList, so a member of
 * the wrong kind becomes an empty text or list instead of an error. Markup is converted while
 * reading, through the helpers in rich_bot, which keep nothing between calls but their compiled
 * patterns.
 */
#include "domain/entities/rich_bot_content.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The fallback of colorFor, in the same ARGB layout as its named colours, with the alpha byte in
// front.
constexpr quint32 kRichAccent = 0xFF2BA9B3;

// A missing key, a null and a number all give an empty text, so callers test isEmpty() and cannot
// tell "absent" from "empty".
QString richText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? value.toString() : QString();
}

// An empty list stands for a missing or wrong member, which lets callers loop over the result
// without a check.
QJsonArray richList(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

// A block's "text": a plain text as it is, a text object's text converted
// when it is mrkdwn; nothing otherwise.
QString richBlockText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    const QString text = richText(object, QStringLiteral("text"));
    // Any type other than mrkdwn, a missing one included, leaves the text untouched, so "*a*" in a
    // plain text object keeps its single stars.
    return richText(object, QStringLiteral("type")) == QLatin1String("mrkdwn") ? rich_bot::mrkdwnToMarkdown(text)
                                                                               : text;
}

// Gives an attachment for any object, even an empty one, which then holds just the accent colour.
// Only the pretext, text, field values and footer are converted; author, titles and link stay as
// sent.
RichAttachment richAttachment(const QJsonObject &json)
{
    RichAttachment attachment;
    attachment.color = rich_bot::colorFor(json.value(QStringLiteral("color")));
    attachment.pretext = rich_bot::mrkdwnToMarkdown(richText(json, QStringLiteral("pretext")));
    attachment.authorName = richText(json, QStringLiteral("author_name"));
    attachment.title = richText(json, QStringLiteral("title"));
    attachment.titleLink = richText(json, QStringLiteral("title_link"));
    attachment.text = rich_bot::mrkdwnToMarkdown(richText(json, QStringLiteral("text")));
    const QJsonArray fields = richList(json, QStringLiteral("fields"));
    for (const QJsonValue &entry : fields) {
        if (!entry.isObject())
            continue;
        // The cap counts fields kept, not entries seen: non-objects skipped above use up no place.
        if (attachment.fields.size() >= RichBotContent::kMaxEntries)
            break;
        const QJsonObject field = entry.toObject();
        attachment.fields.append({ richText(field, QStringLiteral("title")),
            rich_bot::mrkdwnToMarkdown(richText(field, QStringLiteral("value"))),
            field.value(QStringLiteral("short")).toBool(false) });
    }
    const QString footer = richText(json, QStringLiteral("footer"));
    // The time is joined on before conversion, so the footer is converted as one text. With no
    // footer text the "ts" member is ignored and no lone time appears.
    if (!footer.isEmpty())
        attachment.footer = rich_bot::mrkdwnToMarkdown(rich_bot::footerText(footer, json.value(QStringLiteral("ts"))));
    return attachment;
}

// Picks the reader by the block's "type" and fills only the members that type uses; the rest keep
// their defaults. No value means the block gives no part: an unknown type, a header without text,
// or actions without a usable link. The caller then goes on to the next block, and the dropped one
// takes none of the part limit.
std::optional<RichBlock> richBlock(const QJsonObject &json)
{
    const QString type = richText(json, QStringLiteral("type"));
    RichBlock block;
    if (type == QLatin1String("header")) {
        block.type = RichBlock::Type::header;
        block.text = richBlockText(json.value(QStringLiteral("text")));
        if (block.text.isEmpty())
            return std::nullopt;
        return block;
    }
    if (type == QLatin1String("section")) {
        block.type = RichBlock::Type::section;
        block.text = richBlockText(json.value(QStringLiteral("text")));
        const QJsonValue accessory = json.value(QStringLiteral("accessory"));
        // Only an image accessory is kept; another kind leaves the URL empty and the section still
        // stands.
        if (accessory.isObject() && richText(accessory.toObject(), QStringLiteral("type")) == QLatin1String("image"))
            block.accessoryImageUrl = richText(accessory.toObject(), QStringLiteral("image_url"));
        for (const QJsonValue &entry : richList(json, QStringLiteral("fields"))) {
            // Fields must be text objects here, so a bare string is skipped although richBlockText
            // could read one. An object without text still adds an empty entry.
            if (entry.isObject() && block.fields.size() < RichBotContent::kMaxEntries)
                block.fields.append(richBlockText(entry));
        }
        return block;
    }
    if (type == QLatin1String("divider")) {
        block.type = RichBlock::Type::divider;
        return block;
    }
    if (type == QLatin1String("context")) {
        block.type = RichBlock::Type::context;
        for (const QJsonValue &entry : richList(json, QStringLiteral("elements"))) {
            // Once the list is full the loop runs on without adding, so the first kMaxEntries
            // usable elements win.
            if (!entry.isObject() || block.context.size() >= RichBotContent::kMaxEntries)
                continue;
            const QJsonObject element = entry.toObject();
            const QString imageUrl = richText(element, QStringLiteral("image_url"));
            // Images are settled first and always leave the loop here, so an image without a URL
            // is dropped and never read as a text.
            if (richText(element, QStringLiteral("type")) == QLatin1String("image")) {
                if (!imageUrl.isEmpty())
                    block.context.append({ imageUrl, QString() });
                continue;
            }
            // A context element is itself the text object, with "type" and "text" side by side, so
            // the whole element goes to richBlockText. Requiring a string "text" drops elements of
            // other shapes.
            if (element.value(QStringLiteral("text")).isString())
                block.context.append({ QString(), richBlockText(element) });
        }
        return block;
    }
    if (type == QLatin1String("image")) {
        block.type = RichBlock::Type::image;
        block.imageUrl = richText(json, QStringLiteral("image_url"));
        const QJsonValue title = json.value(QStringLiteral("title"));
        // The title is read from a text object only, and without mrkdwn conversion.
        if (title.isObject())
            block.imageTitle = richText(title.toObject(), QStringLiteral("text"));
        block.altText = richText(json, QStringLiteral("alt_text"));
        return block;
    }
    if (type == QLatin1String("actions")) {
        block.type = RichBlock::Type::actions;
        for (const QJsonValue &entry : richList(json, QStringLiteral("elements"))) {
            if (!entry.isObject() || block.links.size() >= RichBotContent::kMaxEntries)
                continue;
            const QJsonObject element = entry.toObject();
            const QString url = richText(element, QStringLiteral("url"));
            // Only buttons that carry a URL become links; other action elements are passed over
            // and do not count towards the cap.
            if (richText(element, QStringLiteral("type")) != QLatin1String("button") || url.isEmpty())
                continue;
            const QJsonValue text = element.value(QStringLiteral("text"));
            QString label = text.isObject() ? richText(text.toObject(), QStringLiteral("text")) : QString();
            // The label comes from a text object; a button whose "text" is a bare string gets this
            // default as well.
            if (label.isEmpty())
                label = QStringLiteral("Кнопка");
            block.links.append({ url, label });
        }
        // Without a single link there is nothing to show, so the block is dropped rather than kept
        // empty.
        if (block.links.isEmpty())
            return std::nullopt;
        return block;
    }
    return std::nullopt;
}

// A list at the top level, else the same key of a "message" object.
QJsonValue richTopOrMessage(const QJsonObject &json, const QString &key)
{
    // Presence alone decides: a top-level key holding null or a wrong kind still hides the list
    // inside "message".
    if (json.contains(key))
        return json.value(key);
    const QJsonValue message = json.value(QStringLiteral("message"));
    return message.isObject() ? message.toObject().value(key) : QJsonValue();
}

// Accepts the number 1 and the text "1" exactly; the text "1.0", the boolean true and a missing
// version are not version 1.
bool richIsVersionOne(const QJsonValue &version)
{
    if (version.isString())
        return version.toString() == QLatin1String("1");
    return version.isDouble() && version.toDouble() == 1.0;
}

} // namespace

std::optional<RichBotContent> RichBotContent::read(const QJsonObject &metadata)
{
    // Only an object counts as a poll; a "poll" member of another kind does not stop the reading.
    if (metadata.value(QStringLiteral("poll")).isObject())
        return std::nullopt;
    const QJsonValue blocksValue = metadata.value(QStringLiteral("blocks"));
    // Version-1 blocks belong to the interactive view, valid there or not.
    if (richIsVersionOne(metadata.value(QStringLiteral("version"))) && blocksValue.isArray()
        && !blocksValue.toArray().isEmpty())
        return std::nullopt;
    RichBotContent content;
    // Captures by reference, so each call sees the current count. The limit is shared by all
    // kinds: 50 attachments leave no room for blocks, buttons or files.
    auto full = [&content] { return content.parts.size() >= kMaxParts; };
    for (const QJsonValue &entry : richList(metadata, QStringLiteral("attachments"))) {
        if (full())
            break;
        if (entry.isObject())
            content.parts.append(richAttachment(entry.toObject()));
    }
    for (const QJsonValue &entry : richList(metadata, QStringLiteral("blocks"))) {
        if (full())
            break;
        if (!entry.isObject())
            continue;
        if (std::optional<RichBlock> block = richBlock(entry.toObject()))
            content.parts.append(std::move(*block));
    }
    const QJsonValue buttons = richTopOrMessage(metadata, QStringLiteral("buttons"));
    if (buttons.isArray() && !buttons.toArray().isEmpty() && !full()) {
        RichLinkRow row;
        for (const QJsonValue &entry : buttons.toArray()) {
            if (!entry.isObject() || row.links.size() >= kMaxEntries)
                continue;
            const QJsonObject button = entry.toObject();
            const QString url = richText(button, QStringLiteral("url"));
            if (url.isEmpty())
                continue;
            QString label = richText(button, QStringLiteral("text"));
            // "text" wins over "label", and the fixed word is used only when both are empty.
            if (label.isEmpty())
                label = richText(button, QStringLiteral("label"));
            if (label.isEmpty())
                label = QStringLiteral("Ссылка");
            row.links.append({ url, label });
        }
        content.parts.append(std::move(row));
    }
    const QJsonValue files = richTopOrMessage(metadata, QStringLiteral("files"));
    if (files.isArray() && !files.toArray().isEmpty() && !full()) {
        RichFileList list;
        for (const QJsonValue &entry : files.toArray()) {
            if (!entry.isObject() || list.files.size() >= kMaxEntries)
                continue;
            const QJsonObject file = entry.toObject();
            const QString url = richText(file, QStringLiteral("url"));
            if (url.isEmpty())
                continue;
            RichFile item { url, richText(file, QStringLiteral("name")), std::nullopt };
            if (item.name.isEmpty())
                item.name = QStringLiteral("Файл");
            const QJsonValue size = file.value(QStringLiteral("size"));
            // Keeps whole numbers only: 1536 becomes a size, while 1536.5 fails the comparison and
            // the size stays unset, as it does for a text.
            if (size.isDouble() && size.toDouble() == static_cast<double>(size.toInteger()))
                item.size = size.toInteger();
            list.files.append(std::move(item));
        }
        content.parts.append(std::move(list));
    }
    if (content.parts.isEmpty())
        return std::nullopt;
    return content;
}

namespace rich_bot {

// Rewrites the text in passes, each working on the result of the one before, so the order of the
// replacements matters.
QString mrkdwnToMarkdown(const QString &text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression labelled(QStringLiteral("<([^|>\\s]+)\\|([^>]+)>"));
    static const QRegularExpression bare(QStringLiteral("<(https?://[^>]+)>"));
    // The lookarounds demand a lone marker on each side, so "**a**" is left alone, and the
    // excluded newline keeps a pair within one line. The next two patterns follow the same scheme.
    static const QRegularExpression bold(QStringLiteral("(?<!\\*)\\*([^*\\n]+)\\*(?!\\*)"));
    static const QRegularExpression italic(QStringLiteral("(?<!_)_([^_\\n]+)_(?!_)"));
    static const QRegularExpression struck(QStringLiteral("(?<!~)~([^~\\n]+)~(?!~)"));
    QString out = text;
    // Labelled links go first, "<url|Docs>" giving "[Docs](url)"; the bare pattern would also
    // match a labelled web address and leave the bar and label in the text.
    out.replace(labelled, QStringLiteral("[\\2](\\1)"));
    out.replace(bare, QStringLiteral("\\1"));
    // Bold must come before italic. "*a* _b_" becomes "**a** *b*"; the other way round, the "*b*"
    // made from "_b_" would be taken for bold.
    out.replace(bold, QStringLiteral("**\\1**"));
    out.replace(italic, QStringLiteral("*\\1*"));
    out.replace(struck, QStringLiteral("~~\\1~~"));
    // Entities come after the links, so a decoded "<" cannot start a link pattern. With the
    // ampersand first, "&amp;lt;" turns into "&lt;" and then into "<".
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return out;
}

quint32 colorFor(const QJsonValue &value)
{
    const QString text = value.isString() ? value.toString() : QString();
    if (text.isEmpty())
        return kRichAccent;
    if (text == QLatin1String("good"))
        return 0xFF2EB67D;
    if (text == QLatin1String("warning"))
        return 0xFFECB22E;
    if (text == QLatin1String("danger"))
        return 0xFFE01E5A;
    QString digits = text;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    // Supplies an opaque alpha for six-digit colours: "#2BA9B3" becomes "FF2BA9B3". With eight
    // digits the prefix is cut off again below, so "#802BA9B3" keeps its own alpha of 80.
    digits.prepend(QStringLiteral("FF"));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hex.match(digits).hasMatch())
        return kRichAccent;
    // Only the lowest 32 bits count: keep the last eight digits.
    bool ok = false;
    const quint32 color = digits.right(8).toUInt(&ok, 16);
    return ok ? color : kRichAccent;
}

// A whole number is taken as seconds since the epoch and shown in local time, a text as an ISO
// date-time. When neither gives a valid time the footer comes back unchanged; "CI" at 14:05 gives
// "CI | 14:05".
QString footerText(const QString &footer, const QJsonValue &ts)
{
    QDateTime time;
    if (ts.isDouble() && ts.toDouble() == static_cast<double>(ts.toInteger())) {
        time = QDateTime::fromSecsSinceEpoch(ts.toInteger(), Qt::UTC).toLocalTime();
    } else if (!ts.isUndefined() && !ts.isNull()) {
        // Other numbers and kinds never read as a date-time.
        time = QDateTime::fromString(ts.isString() ? ts.toString() : QString(), Qt::ISODateWithMs);
    }
    if (!time.isValid())
        return footer;
    return footer + QStringLiteral(" | ") + time.toString(QStringLiteral("HH:mm"));
}

// Units step by 1024 with one decimal above plain bytes: 2048 gives "2.0KB". MB is the largest
// unit, so three gigabytes read "3072.0MB".
QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral("KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("MB");
}

bool isOpenableLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing rejects malformed text instead of repairing it, and the host check rules out
    // relative paths and scheme-only texts.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace rich_bot
