#pragma once

#include <QList>
#include <QPointer>

#include <memory>

class AuthFormField;

// A group of fields validated together: validate() checks every field and
// shows every message. With auto-validation on, an edit of any field
// re-checks the whole form, so a confirmation follows the password it
// compares with. Copies share one form.
class AuthForm
{
public:
    AuthForm();
    AuthForm(std::initializer_list<AuthFormField *> fields);

    void addField(AuthFormField *field);
    bool validate();
    void setAutoValidate(bool on);
    bool autoValidate() const { return _state->autoValidate; }

private:
    struct State
    {
        QList<QPointer<AuthFormField>> fields;
        bool autoValidate = false;
    };
    static bool validateAll(State &state);

    std::shared_ptr<State> _state;
};
