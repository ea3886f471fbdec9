#pragma once

#include "presentation/widgets/composer/message_input_keyboard_handler.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QList>
#include <QPointer>
#include <QTextEdit>

#include <functional>

class QSyntaxHighlighter;

// The composer's text field: a plain-text editor bound to a
// RichTextEditingController. The user's edits and caret moves go to the
// controller; values set on the controller by code come back as minimal
// document edits; the controller's display pieces style the text without
// touching the document.
class ComposerTextField : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 120;
    static constexpr qreal kFontPointSize = 14;
    static constexpr qreal kLineHeightPercent = 140;

    using KeyHandler = std::function<KeyEventResult(const QKeyEvent &)>;

    explicit ComposerTextField(RichTextEditingController &controller, QWidget *parent = nullptr);
    ~ComposerTextField() override;

    // Asked first for every key press; a handled key goes no further.
    void setKeyHandler(KeyHandler handler);
    void setFormattingShortcuts(FormattingShortcutCommands commands);

    // The document's text as the controller sees it: blocks joined by line
    // feeds, without the input method's preedit.
    QString documentText() const;
    const QList<DisplayPiece> &displayedPieces() const { return _pieces; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text (typing, deleting, pasting, a committed
    // composition); values set by code do not count.
    void userTextChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Highlighter;

    void pushToController();
    void onControllerChanged();
    void applyFromController();
    void refreshDisplay();
    bool runFormattingShortcut(const QKeyEvent &event, bool run);
    QColor mutedColor() const;

    QPointer<RichTextEditingController> _controller;
    Highlighter *_highlighter = nullptr;
    KeyHandler _keyHandler;
    FormattingShortcutCommands _shortcuts;
    QList<DisplayPiece> _pieces;
    int _composingLength = 0;
    bool _applying = false;
    bool _pushing = false;
    bool _inInputMethodEvent = false;
};
