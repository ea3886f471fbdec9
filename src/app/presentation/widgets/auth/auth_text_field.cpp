/*
 * Turns an options struct into a configured form field: the base class gets the texts, validator
 * and submit action, and the constructor body sets up the icon, keyboard hints and typing filters.
 */
#include "presentation/widgets/auth/auth_text_field.h"

#include "presentation/widgets/auth/auth_input_box.h"

#include <QLineEdit>

AuthTextField::AuthTextField(Options options, QWidget *parent)
    : AuthFormField(options.label, options.hint, std::move(options.validator), options.keyboardAction,
        std::move(options.onSubmitted), options.autofocus, std::move(options.helperText), parent)
    , _keyboardType(options.keyboardType)
{
    inputBox()->setLeadingIcon(options.prefixIcon);
    // The hints guide input methods such as on-screen keyboards; they do not restrict what a
    // hardware keyboard can type.
    switch (_keyboardType) {
    case AuthKeyboardType::email:
        lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        break;
    case AuthKeyboardType::number:
        lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
        break;
    case AuthKeyboardType::text:
        break;
    }
    // This restricts text as it is entered, apart from options.validator, which runs in
    // validate(). The edit does not own its validator, so the edit is also passed as the parent
    // that deletes it.
    if (!options.inputFormatters.isEmpty())
        lineEdit()->setValidator(new TextInputFilterValidator(std::move(options.inputFormatters), lineEdit()));
}

QString AuthTextField::prefixIcon() const
{
    return inputBox()->leadingIcon();
}

#include "moc_auth_text_field.cpp"
