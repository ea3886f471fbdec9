#pragma once

#include "domain/entities/message.h"

#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;

// The lines above the composer's text field: the edit line while a message
// is being edited, the reply line while one is being answered, both at once
// with the edit line first. Nothing at all with neither.
class InputContextBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kAccentColor = 0xFF2BA9B3;

    struct Inputs
    {
        std::optional<Message> editingMessage;
        std::optional<Message> replyToMessage;
        std::function<void()> onCancelEdit;
        std::function<void()> onCancelReply;
    };

    explicit InputContextBar(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);

    // The shown lines, null when absent.
    QWidget *editLine() const { return _editLine; }
    QWidget *replyLine() const { return _replyLine; }
    ElidedLabel *replyAuthorLabel() const { return _replyAuthor; }
    ElidedLabel *replyTextLabel() const { return _replyText; }

private:
    void rebuild();
    QWidget *buildEditLine();
    QWidget *buildReplyLine(const Message &message);

    Inputs _inputs;
    QWidget *_editLine = nullptr;
    QWidget *_replyLine = nullptr;
    ElidedLabel *_replyAuthor = nullptr;
    ElidedLabel *_replyText = nullptr;
};
