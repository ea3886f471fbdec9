#pragma once

#include "presentation/widgets/auth/auth_form_field.h"

// A labelled text input of the account forms.
class AuthTextField : public AuthFormField
{
    Q_OBJECT
public:
    struct Options
    {
        QString label {};
        QString hint {};
        // An icon of the theme assets in front of the text.
        QString prefixIcon {};
        AuthKeyboardType keyboardType = AuthKeyboardType::text;
        Validators::Validator validator {};
        AuthKeyboardAction keyboardAction = AuthKeyboardAction::next;
        std::function<void()> onSubmitted {};
        bool autofocus = false;
        std::optional<QString> helperText {};
        QList<TextInputFilter> inputFormatters {};
    };

    explicit AuthTextField(Options options, QWidget *parent = nullptr);

    QString prefixIcon() const;
    AuthKeyboardType keyboardType() const { return _keyboardType; }

private:
    AuthKeyboardType _keyboardType;
};
