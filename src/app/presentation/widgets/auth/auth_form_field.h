#pragma once

#include "core/utils/validators.h"
#include "presentation/widgets/auth/text_input_filter.h"

#include <QWidget>

#include <functional>
#include <optional>

class AuthInputBox;
class QLabel;
class QLineEdit;

enum class AuthKeyboardType { text, email, number };

// What Enter does in a field: move to the next input, or finish the form.
// Either way the field's submit action runs when it has one.
enum class AuthKeyboardAction { next, done };

// The shared look and behaviour of the labelled inputs of the account forms:
// a bold label over a filled input box, and under it the validator's message
// (or the helper text when there is no message). A field validates when its
// form (AuthForm) asks.
class AuthFormField : public QWidget
{
    Q_OBJECT
public:
    QLineEdit *lineEdit() const { return _edit; }
    AuthInputBox *inputBox() const { return _box; }
    QLabel *labelWidget() const { return _label; }
    // The line under the input: the error, or else the helper text.
    QLabel *messageLabel() const { return _message; }

    QString text() const;
    void setText(const QString &text);
    void clear();
    QString label() const;
    QString hint() const;

    // Runs the validator on the current text and shows its message; true when valid.
    bool validate();
    std::optional<QString> errorText() const { return _error; }
    void setErrorText(std::optional<QString> error);

    // Whether the input takes text; the rest of the field stays usable.
    virtual void setInputEnabled(bool enabled);
    bool isInputEnabled() const;

signals:
    void textChanged(const QString &text);
    void submitted();

protected:
    AuthFormField(const QString &label, const QString &hint, Validators::Validator validator, AuthKeyboardAction action,
        std::function<void()> onSubmitted, bool autofocus, std::optional<QString> helperText, QWidget *parent);

    void showEvent(QShowEvent *event) override;

private:
    void onReturnPressed();
    void refreshMessage();

    QLabel *_label = nullptr;
    AuthInputBox *_box = nullptr;
    QLineEdit *_edit = nullptr;
    QLabel *_message = nullptr;
    Validators::Validator _validator;
    AuthKeyboardAction _action;
    std::function<void()> _onSubmitted;
    bool _autofocus = false;
    bool _autofocusDone = false;
    std::optional<QString> _helperText;
    std::optional<QString> _error;
};

// `validator` applied to the text without surrounding blanks, for fields whose
// text is sent trimmed (e-mail addresses).
Validators::Validator checkedTrimmed(Validators::Validator validator);

// Moves the keyboard focus to the next enabled, visible line edit after `from`
// in the window's focus chain.
void focusNextTextInput(QWidget *from);
