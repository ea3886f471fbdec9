/*
 * Builds a form card and runs its submission, leaving the fields, the request and the navigation
 * to the derived class. A derived constructor calls buildCard() and then refresh(), which uses the
 * widgets created there. submit() validates the form, marks the card busy, awaits send() and shows
 * the outcome. _isLoading and _errorMessage hold the state, and refresh() is what carries them to
 * the widgets.
 */
#include "presentation/screens/auth/auth_card_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_form_field.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

AuthCardScreen::AuthCardScreen(AuthProvider &auth, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
{
}

AuthCardScreen::~AuthCardScreen() = default;

// Meant to run once per screen, since it installs the widget's layout.
void AuthCardScreen::buildCard(
    const Texts &texts, const std::function<QList<AuthFormField *>(QWidget *card, QVBoxLayout *column)> &addFields)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AuthPage(this);
    root->addWidget(_page);
    _page->setTitleBar(texts.title, [this] { close(); });

    QWidget *card = _page->card();
    QVBoxLayout *column = _page->content();
    column->addWidget(makeAuthHeading(texts.heading, card));
    column->addSpacing(Spacing::small);
    column->addWidget(makeAuthSubtitle(texts.subtitle, card));
    column->addSpacing(Spacing::block);

    // The callback runs right here, so whatever it adds to the column lands between the subtitle
    // and the error banner.
    _fields = addFields(card, column);

    _errorBanner = new ErrorMessageBanner(QString(), card);
    column->addWidget(_errorBanner);

    _submit = new AuthButton(texts.submit, card);
    _submit->setIconName(texts.submitIcon);
    _submit->setOnPressed([this] { launchTask(this, submit(), "submit"); });
    column->addWidget(_submit);
    column->addSpacing(Spacing::section);

    auto *footer = new QHBoxLayout();
    footer->setSpacing(0);
    footer->addStretch(1);
    auto *question = new QLabel(texts.footerQuestion, card);
    question->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    footer->addWidget(question);
    _footerLink = new AuthTextButton(
        texts.footerLink, [this] { openOtherForm(); }, card);
    footer->addWidget(_footerLink);
    footer->addStretch(1);
    column->addLayout(footer);

    // Starting from an empty form makes validation cover exactly the fields the callback returned.
    _form = AuthForm();
    for (AuthFormField *field : std::as_const(_fields))
        _form.addField(field);
}

AuthTextField *AuthCardScreen::addEmailField(QWidget *card, QVBoxLayout *column)
{
    auto *email = new AuthTextField({ .label = QStringLiteral("Email"),
                                        .hint = QStringLiteral("Введите email"),
                                        .prefixIcon = QStringLiteral("mail"),
                                        .keyboardType = AuthKeyboardType::email,
                                        .validator = checkedTrimmed(&Validators::email),
                                        .keyboardAction = AuthKeyboardAction::next },
        card);
    column->addWidget(email);
    column->addSpacing(Spacing::regular);
    return email;
}

// Derived classes extend this for widgets outside _fields and must call it too, or the shared part
// goes stale.
void AuthCardScreen::refresh()
{
    for (AuthFormField *field : std::as_const(_fields))
        field->setInputEnabled(!_isLoading);
    _footerLink->setEnabled(!_isLoading);
    _submit->setLoading(_isLoading);
    _errorBanner->setVisible(_errorMessage.has_value());
    _errorBanner->setMessage(_errorMessage.value_or(QString()));
}

// The busy check comes first, so a second trigger, such as Enter in a field during a request, does
// nothing.
QCoro::Task<> AuthCardScreen::submit()
{
    if (_isLoading)
        co_return;
    // Runs ahead of validate(), so an override can still affect what is validated.
    beforeValidation();
    if (!_form.validate())
        co_return;
    _isLoading = true;
    _errorMessage.reset();
    refresh();

    // The screen may be destroyed while send() is suspended, so members are touched after the
    // await only once this pointer has been checked.
    QPointer<AuthCardScreen> self(this);
    try {
        // send() can report failure by throwing or by setting _errorMessage itself; the refresh()
        // at the end shows either.
        co_await send(_auth);
    } catch (const std::exception &e) {
        if (self)
            _errorMessage = errorTextForm(e);
    }
    if (!self)
        co_return;
    _isLoading = false;
    refresh();
}

#include "moc_auth_card_screen.cpp"
