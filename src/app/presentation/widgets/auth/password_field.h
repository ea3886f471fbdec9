#pragma once

#include "presentation/widgets/auth/auth_form_field.h"

class QToolButton;

// A labelled password input with a lock icon and a show/hide toggle. The
// toggle keeps working while the input is disabled.
class PasswordField : public AuthFormField
{
    Q_OBJECT
public:
    static inline const QString kDefaultHint = QStringLiteral("Enter your password");

    struct Options
    {
        QString label {};
        // None gives kDefaultHint.
        std::optional<QString> hint {};
        Validators::Validator validator {};
        AuthKeyboardAction keyboardAction = AuthKeyboardAction::done;
        std::function<void()> onSubmitted {};
        bool autofocus = false;
    };

    explicit PasswordField(Options options, QWidget *parent = nullptr);

    bool isObscured() const { return _obscureText; }
    QToolButton *toggleButton() const { return _toggle; }
    // "visibility" while hidden, "visibility_off" while shown.
    QString toggleIconName() const;

private:
    void toggleObscureText();
    void refresh();

    QToolButton *_toggle = nullptr;
    bool _obscureText = true;
};
