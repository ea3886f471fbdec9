#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The legacy rich content bots and incoming integrations put in a message's
// metadata: colour-barred attachments, typed content blocks, link buttons and
// files. Read leniently: a member of another kind counts as absent. Texts
// marked "markdown" are ready for the message markdown renderer (mrkdwn
// already converted where the format asks for it); every other text is plain.

struct RichLink
{
    QString url;
    QString label;
    bool operator==(const RichLink &) const = default;
};

struct RichField
{
    QString title;
    QString value; // markdown
    bool isShort = false;
    bool operator==(const RichField &) const = default;
};

struct RichAttachment
{
    quint32 color = 0; // ARGB
    QString pretext; // markdown
    QString authorName;
    QString title;
    QString titleLink;
    QString text; // markdown
    QList<RichField> fields;
    QString footer; // markdown, the time appended
    bool operator==(const RichAttachment &) const = default;
};

struct RichContextItem
{
    QString imageUrl; // set for an image, else the text
    QString text; // markdown
    bool operator==(const RichContextItem &) const = default;
};

struct RichBlock
{
    enum class Type { header, section, divider, context, image, actions };
    Type type = Type::section;
    QString text; // header: plain; section: markdown
    QString accessoryImageUrl;
    QStringList fields; // markdown
    QList<RichContextItem> context;
    QString imageUrl;
    QString imageTitle;
    QString altText;
    QList<RichLink> links;
    bool operator==(const RichBlock &) const = default;
};

struct RichLinkRow
{
    QList<RichLink> links;
    bool operator==(const RichLinkRow &) const = default;
};

struct RichFile
{
    QString url;
    QString name;
    std::optional<qint64> size;
    bool operator==(const RichFile &) const = default;
};

struct RichFileList
{
    QList<RichFile> files;
    bool operator==(const RichFileList &) const = default;
};

using RichPart = std::variant<RichAttachment, RichBlock, RichLinkRow, RichFileList>;

struct RichBotContent
{
    // At most this many parts, and this many entries in one list, are read.
    static constexpr int kMaxParts = 50;
    static constexpr int kMaxEntries = 25;

    QList<RichPart> parts;

    // The parts of a decoded metadata object, in order: attachments, blocks
    // that give a part, the link-button row, the file list. Nothing when no
    // part is made, when the object holds a native poll or version-1 blocks.
    static std::optional<RichBotContent> read(const QJsonObject &metadata);
};

namespace rich_bot {

// Slack-style mrkdwn to markdown: links, *bold*, _italic_, ~struck~, then the
// three entities one after another.
QString mrkdwnToMarkdown(const QString &text);
// An attachment's bar colour: the accent when absent, empty or unreadable.
quint32 colorFor(const QJsonValue &value);
// The footer with " | HH:mm" appended when `ts` gives a time.
QString footerText(const QString &footer, const QJsonValue &ts);
// "512B", "1.5KB", "1.0MB".
QString fileSizeText(qint64 bytes);
// Only http and https addresses open.
bool isOpenableLink(const QString &text);

} // namespace rich_bot
