#pragma once

#include "presentation/widgets/composer/editor_value.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace FormatFlag {
inline constexpr int bold = 1;
inline constexpr int italic = 2;
inline constexpr int strikethrough = 4;
inline constexpr int inlineCode = 8;
} // namespace FormatFlag

// How a piece of the composer's text is decorated on screen (block syntax is
// typed, not flagged).
enum class TextDecoration {
    none = 0,
    quotePrefix = 1,
    quoteBody = 2,
    bulletPrefix = 3,
    numberPrefix = 4,
    codeFence = 5,
    linkText = 6,
    linkSyntax = 7,
};

// One displayed piece: a maximal run of equal flags and decoration.
// `replacement`, when set, is what is shown instead of the typed text; it
// always has the covered length ("•" for "- ", a list number).
struct DisplayPiece
{
    int start = 0;
    int length = 0;
    int flags = 0;
    TextDecoration decoration = TextDecoration::none;
    std::optional<QString> replacement {};
    friend bool operator==(const DisplayPiece &, const DisplayPiece &) = default;
};

// The composer's text with one format flag set per UTF-16 code unit. The
// user never sees markdown markers: the flags are written out as markdown on
// send and read back when a message is edited or a draft restored.
class RichTextEditingController : public QObject
{
    Q_OBJECT
public:
    explicit RichTextEditingController(QObject *parent = nullptr);
    ~RichTextEditingController() override;

    const EditorValue &value() const { return _value; }
    // A new text adjusts the flags (common prefix and suffix of old and new
    // text); a selection change alone changes none. Emits changed().
    void setValue(EditorValue value);
    const QString &text() const { return _value.text; }
    EditorSelection selection() const { return _value.selection; }

    void toggleFormat(int flag);
    bool isFormatActive(int flag) const;
    QString toMarkdown() const;
    // Replaces text and flags; the caret goes to the end.
    void loadFromMarkdown(const QString &markdown);
    void clear();

    // What the editor paints: pieces covering the whole text in order.
    QList<DisplayPiece> displayPieces() const;

    const QList<int> &formats() const { return _formats; }
    int pendingFormats() const { return _pendingFormats; }

signals:
    void changed();

private:
    void adjustFormatsForEdit(const QString &oldText, const QString &newText);
    void syncFormatsLength() const;
    // Stores text and flags together without the edit adjustment; notifies
    // when anything shown (value, flags, pending set) changed.
    void replaceContent(EditorValue value, QList<int> formats);

    EditorValue _value;
    mutable QList<int> _formats;
    int _pendingFormats = 0;
    mutable std::optional<QString> _cachedMarkdown;
};
