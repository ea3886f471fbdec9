#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class ComposerSymbolButton;
class QScrollArea;
class RichTextEditingController;

// The row of formatting buttons the bottom bar shows while formatting is on.
// It changes no text itself: every button hands over to the composer's
// formatting commands. The four inline buttons light up for the format in
// force at the caret, read again on every change of the controller.
class FormattingToolbar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kButtonSize = 24;
    static constexpr int kSymbolSize = 16;

    struct Inputs
    {
        RichTextEditingController *controller = nullptr;
        std::function<void(const QString &prefix, const QString &suffix)> onApplyFormat;
        std::function<void(const QString &prefix)> onApplyLinePrefix;
        std::function<void()> onInsertCodeBlock;
        std::function<void()> onInsertLink;
    };

    explicit FormattingToolbar(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);

    // The buttons in order, dividers left out.
    QList<ComposerSymbolButton *> buttons() const { return _buttons; }

private:
    void refreshActive();

    Inputs _inputs;
    QPointer<RichTextEditingController> _watched;
    QMetaObject::Connection _controllerConnection;
    QScrollArea *_scroll = nullptr;
    QList<ComposerSymbolButton *> _buttons;
    // The format flag each button shows, 0 for buttons that never light up.
    QList<int> _flags;
};
