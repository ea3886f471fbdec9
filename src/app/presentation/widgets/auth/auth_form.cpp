/*
 * Edit handlers hold the shared state only weakly, so a field's connection does not keep a form
 * alive once its last copy is gone.
 */
#include "presentation/widgets/auth/auth_form.h"

#include "presentation/widgets/auth/auth_form_field.h"

AuthForm::AuthForm()
    : _state(std::make_shared<State>())
{
}

AuthForm::AuthForm(std::initializer_list<AuthFormField *> fields)
    : AuthForm()
{
    for (AuthFormField *field : fields)
        addField(field);
}

void AuthForm::addField(AuthFormField *field)
{
    _state->fields.append(field);
    std::weak_ptr<State> weak = _state;
    QObject::connect(field, &AuthFormField::textChanged, field, [weak] {
        if (const std::shared_ptr<State> state = weak.lock(); state && state->autoValidate)
            validateAll(*state);
    });
}

bool AuthForm::validateAll(State &state)
{
    bool valid = true;
    for (const QPointer<AuthFormField> &field : std::as_const(state.fields)) {
        // No early exit, so later fields update their messages too. A destroyed field reads as
        // null and cannot fail the form.
        if (field && !field->validate())
            valid = false;
    }
    return valid;
}

bool AuthForm::validate()
{
    return validateAll(*_state);
}

void AuthForm::setAutoValidate(bool on)
{
    _state->autoValidate = on;
}
