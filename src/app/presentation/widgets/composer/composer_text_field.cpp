/*
 * Keeps a QTextEdit and a RichTextEditingController in step in both directions. Document, caret
 * and input method changes go out through pushToController(); the controller's changed signal
 * comes back through onControllerChanged(), which edits the document if needed and then refreshes
 * the display pieces. Three flags break the loop: _applying while the document is being edited
 * from the controller, _pushing while the controller is being set from the document, and
 * _inInputMethodEvent while an input method event is half done. The highlighter and paintEvent()
 * both read _pieces, whose offsets count from the start of the document's text.
 */
#include "presentation/widgets/composer/composer_text_field.h"

#include "presentation/widgets/composer/rich_text_display_style.h"
#include "theme/theme_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kComposerFieldFontFamily = QStringLiteral("SF Pro Display");

// Text from outside may carry carriage returns; the document would turn them
// into block breaks of another length than the text the controller holds.
QString composerFieldNormalizedLineBreaks(QString text)
{
    // Pairs go first; otherwise "\r\n" would end up as two line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// Styles each block from the controller's display pieces; formats live in the
// layout only, so the document and its undo history never change.
class ComposerTextField::Highlighter : public QSyntaxHighlighter
{
public:
    explicit Highlighter(ComposerTextField &field)
        : QSyntaxHighlighter(field.document())
        , _field(field)
    {
    }

protected:
    // Piece offsets are document-wide while setFormat() counts from the block start, so each piece
    // is clipped to the block and then shifted. A piece over 2 to 10 in a block over 5 to 9
    // becomes setFormat(0, 4).
    void highlightBlock(const QString &text) override
    {
        const QList<DisplayPiece> &pieces = _field._pieces;
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + int(text.size());
        const QColor muted = _field.mutedColor();
        // Finds the first piece that ends after the block start, which needs the pieces in
        // ascending order of their ends. With pieces over 0 to 3 and 3 to 8 and a block at 3, the
        // search skips the first and lands on the second.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), blockStart,
            [](int offset, const DisplayPiece &piece) { return offset < piece.start + piece.length; });
        for (; it != pieces.end() && it->start < blockEnd; ++it) {
            const int from = std::max(it->start, blockStart);
            const int to = std::min(it->start + it->length, blockEnd);
            if (to <= from)
                continue;
            QTextCharFormat format = richTextPieceFormat(*it, _field.document()->defaultFont(), muted);
            // The replacement ("• ", a list number) is painted over the typed prefix.
            if (it->replacement)
                format.setForeground(Qt::transparent);
            setFormat(from - blockStart, to - from, format);
        }
    }

private:
    ComposerTextField &_field;
};

ComposerTextField::ComposerTextField(RichTextEditingController &controller, QWidget *parent)
    : QTextEdit(parent)
    , _controller(&controller)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QFont base(kComposerFieldFontFamily);
    base.setPointSizeF(kFontPointSize);
    base.setWeight(QFont::Normal);
    setFont(base);
    document()->setDefaultFont(base);
    // New blocks inherit the block format of the block they split from.
    QTextBlockFormat block;
    block.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCursor(document()).setBlockFormat(block);

    _highlighter = new Highlighter(*this);
    // The first load runs before the connections below, so filling the document does not echo back
    // through them. The pieces are therefore fetched by hand in the next step.
    applyFromController();
    refreshDisplay();
    // Without this, undo could take away the text the field was opened with.
    document()->clearUndoRedoStacks();

    // One keystroke can fire several of these signals; pushToController() drops the repeats
    // because the value is equal by then.
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerTextField::pushToController);
    connect(this, &QTextEdit::cursorPositionChanged, this, &ComposerTextField::pushToController);
    connect(this, &QTextEdit::selectionChanged, this, &ComposerTextField::pushToController);
    connect(&controller, &RichTextEditingController::changed, this, &ComposerTextField::onControllerChanged);
    // The size hint follows the document's height, so the enclosing layout has to ask for it
    // again.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { updateGeometry(); });
    ThemeController::follow(this, [this] { refreshDisplay(); });
}

ComposerTextField::~ComposerTextField() = default;

void ComposerTextField::setKeyHandler(KeyHandler handler)
{
    _keyHandler = std::move(handler);
}

void ComposerTextField::setFormattingShortcuts(FormattingShortcutCommands commands)
{
    _shortcuts = std::move(commands);
}

// A block separator takes one position in the document and one line feed here, so an offset in
// this string is also a document position. toPlainText() would not do: it turns no-break spaces
// into ordinary ones, and the comparison with the controller's text would fail.
QString ComposerTextField::documentText() const
{
    QString text;
    text.reserve(document()->characterCount());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

// The field grows with its content up to kMaxHeight and scrolls from there on. Without a frame, a
// document 52.3 px high gives 53, and one 200 px high gives 120.
QSize ComposerTextField::sizeHint() const
{
    const int frame = 2 * frameWidth();
    const int content = int(std::ceil(document()->size().height()));
    return { QTextEdit::sizeHint().width(), std::min(content + frame, kMaxHeight) };
}

QSize ComposerTextField::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    // Room for one line: a font height of 17 px gives 17 * 140 / 100 = 23.8, rounded up to 24,
    // before margin and frame are added.
    const qreal line = QFontMetricsF(document()->defaultFont()).height() * kLineHeightPercent / 100;
    const int margin = int(std::ceil(2 * document()->documentMargin()));
    return { QTextEdit::minimumSizeHint().width(), std::min(int(std::ceil(line)) + margin + frame, kMaxHeight) };
}

bool ComposerTextField::event(QEvent *event)
{
    // Claim the formatting shortcuts before any shortcut of the enclosing
    // screens sees them.
    if (event->type() == QEvent::ShortcutOverride && runFormattingShortcut(*static_cast<QKeyEvent *>(event), false)) {
        // Accepting the override makes Qt deliver the key as an ordinary key press. The command
        // runs there, in keyPressEvent(); the false passed above keeps it from running twice.
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void ComposerTextField::keyPressEvent(QKeyEvent *event)
{
    if (_keyHandler && _keyHandler(*event) == KeyEventResult::handled) {
        event->accept();
        return;
    }
    if (runFormattingShortcut(*event, true)) {
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly()) {
        // An Enter left to the field is a line feed (a new block, never the
        // editor's own line separator). While the input method composes, it
        // is the input method's to confirm the composition.
        if (_composingLength == 0) {
            QTextCursor cursor = textCursor();
            cursor.insertText(QStringLiteral("\n"));
            setTextCursor(cursor);
            ensureCursorVisible();
        }
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Returns true when the key is a formatting shortcut with a command set for it, and runs that
// command if `run` is true. A shortcut without a command returns false, so the key goes on to its
// normal handling.
bool ComposerTextField::runFormattingShortcut(const QKeyEvent &event, bool run)
{
    const std::optional<FormattingShortcut> shortcut = MessageInputKeyboardHandler::formattingShortcutFor(event);
    if (!shortcut)
        return false;
    const std::function<void()> &command = _shortcuts.commandFor(*shortcut);
    if (!command)
        return false;
    if (run)
        command();
    return true;
}

void ComposerTextField::inputMethodEvent(QInputMethodEvent *event)
{
    {
        // The commit string and the preedit arrive together: the controller
        // hears the result once.
        QScopedValueRollback inEvent(_inInputMethodEvent, true);
        QTextEdit::inputMethodEvent(event);
    }
    // The inner scope has ended by now, since pushToController() returns early while the flag is
    // set. The explicit push is what reports a change in the preedit alone: composing two
    // characters sends the same text with a composingLength of 2.
    _composingLength = int(event->preeditString().size());
    pushToController();
}

bool ComposerTextField::canInsertFromMimeData(const QMimeData *source) const
{
    return source != nullptr && source->hasText();
}

void ComposerTextField::insertFromMimeData(const QMimeData *source)
{
    if (source == nullptr || !source->hasText() || isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    // Inserting replaces the selection, if there is one, and takes the plain text even when the
    // source also offers HTML.
    cursor.insertText(composerFieldNormalizedLineBreaks(source->text()));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ComposerTextField::pushToController()
{
    if (_applying || _inInputMethodEvent || !_controller)
        return;
    const QTextCursor cursor = textCursor();
    EditorValue value { documentText(), { cursor.anchor(), cursor.position() }, _composingLength };
    // An equal value stops here, which ends the round trip between document and controller.
    if (value == _controller->value())
        return;
    // Compared before setValue(), because afterwards the controller already holds the new text.
    const bool textChanged = value.text != _controller->text();
    {
        // While this is set, onControllerChanged() skips applyFromController() and just refreshes
        // the pieces.
        QScopedValueRollback pushing(_pushing, true);
        _controller->setValue(std::move(value));
    }
    // Emitted once _pushing is back down, so a value that a slot sets on the controller reaches
    // the document.
    if (textChanged)
        emit userTextChanged();
}

void ComposerTextField::onControllerChanged()
{
    if (!_pushing)
        applyFromController();
    refreshDisplay();
}

// Brings the document's text and selection to the controller's value, touching neither where it
// already matches.
void ComposerTextField::applyFromController()
{
    if (!_controller)
        return;
    const EditorValue value = _controller->value();
    const QString current = documentText();
    {
        // The edits and the caret move below fire the signals wired to pushToController(), which
        // would send half-applied states back.
        QScopedValueRollback applying(_applying, true);
        if (value.text != current) {
            // Replace only the differing middle, so undo and the caret see a
            // small edit rather than a new document.
            const qsizetype shorter = std::min(current.size(), value.text.size());
            // From "hello world" to "hello brave world" the prefix is 6 and the suffix 5, so
            // nothing is removed and "brave " is inserted at 6.
            qsizetype prefix = 0;
            while (prefix < shorter && current[prefix] == value.text[prefix])
                ++prefix;
            qsizetype suffix = 0;
            // The limit keeps the suffix from overlapping the prefix. From "aa" to "aaa" the
            // prefix takes both characters, the suffix stays 0, and one "a" is inserted at 2.
            while (suffix < shorter - prefix
                && current[current.size() - 1 - suffix] == value.text[value.text.size() - 1 - suffix])
                ++suffix;
            QTextCursor edit(document());
            // Joins the removal and the insertion into a single undo step.
            edit.beginEditBlock();
            edit.setPosition(int(prefix));
            edit.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
            if (edit.hasSelection())
                edit.removeSelectedText();
            const QString inserted = value.text.mid(prefix, value.text.size() - prefix - suffix);
            if (!inserted.isEmpty())
                edit.insertText(inserted);
            edit.endEditBlock();
        }
        // An invalid selection leaves the caret where the edit put it.
        if (value.selection.isValid()) {
            // characterCount() includes the final paragraph separator, so an empty document gives
            // 0 here. Offsets past the end are pulled back to it.
            const int last = document()->characterCount() - 1;
            QTextCursor cursor = textCursor();
            const int base = std::clamp(value.selection.base, 0, last);
            const int extent = std::clamp(value.selection.extent, 0, last);
            if (cursor.anchor() != base || cursor.position() != extent) {
                // Anchor first, then position, keeps the direction: base 5 and extent 2 select
                // backwards with the caret at 2.
                cursor.setPosition(base);
                cursor.setPosition(extent, QTextCursor::KeepAnchor);
                setTextCursor(cursor);
            }
        }
    }
    // A text the document could not hold as given (carriage returns) is
    // handed back as the document has it, so both agree on every offset.
    if (documentText() != value.text)
        pushToController();
}

void ComposerTextField::refreshDisplay()
{
    if (!_controller)
        return;
    const QList<DisplayPiece> pieces = _controller->displayPieces();
    // Caret moves that change no piece end here and cost no new highlighting.
    if (pieces == _pieces)
        return;
    // Stored before rehighlight(), because highlightBlock() reads them from the field. An edit may
    // already have been highlighted with the old pieces, so the whole document is done again.
    _pieces = pieces;
    _highlighter->rehighlight();
    viewport()->update();
}

QColor ComposerTextField::mutedColor() const
{
    return richTextMutedColor(ThemeController::of(this).current().colorScheme);
}

void ComposerTextField::paintEvent(QPaintEvent *event)
{
    // The base class paints the text first, with the replaced prefixes transparent. The
    // replacements then go on top at the piece's start; the text behind them does not move, as the
    // hidden prefix keeps its width in the layout.
    QTextEdit::paintEvent(event);
    const bool anyReplacement
        = std::any_of(_pieces.begin(), _pieces.end(), [](const DisplayPiece &piece) { return piece.replacement; });
    if (!anyReplacement)
        return;
    QPainter painter(viewport());
    const QColor muted = mutedColor();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (const DisplayPiece &piece : std::as_const(_pieces)) {
        if (!piece.replacement)
            continue;
        const QTextBlock block = document()->findBlock(piece.start);
        if (!block.isValid() || block.layout() == nullptr)
            continue;
        const int inBlock = piece.start - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(inBlock);
        if (!line.isValid())
            continue;
        const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
        // drawText() takes the baseline, hence the ascent, and the viewport needs the scroll
        // offset taken off. A block at y = 30 with an ascent of 15, scrolled by 10, is drawn at y
        // = 35.
        const QPointF origin
            = blockRect.topLeft() + QPointF(line.cursorToX(inBlock), line.y() + line.ascent()) - scroll;
        QTextCharFormat format;
        format.setFont(document()->defaultFont());
        // The default font goes in first, so the piece overrides just the properties it sets.
        format.merge(richTextPieceFormat(piece, document()->defaultFont(), muted));
        painter.setFont(format.font());
        painter.setPen(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : muted);
        painter.drawText(origin, *piece.replacement);
    }
}

#include "moc_composer_text_field.cpp"
