/*
 * Joins a label, an input box and a message line into one field. Validation turns the current text
 * into an optional error, and that error, the helper text and the theme together decide what the
 * message line shows. Return in the line edit may move the focus on, then reports the submission
 * by signal and callback. Two free helpers at the end serve focus movement and trimmed validation.
 */
#include "presentation/widgets/auth/auth_form_field.h"

#include "presentation/widgets/auth/auth_input_box.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int kLabelWeight = 700;
constexpr int kMessageInset = 4;

// Opaque red gives "color: rgba(255, 0, 0, 255);", with alpha counted from 0 to 255.
QString cssColor(const QColor &c)
{
    return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

AuthFormField::AuthFormField(const QString &label, const QString &hint, Validators::Validator validator,
    AuthKeyboardAction action, std::function<void()> onSubmitted, bool autofocus, std::optional<QString> helperText,
    QWidget *parent)
    : QWidget(parent)
    , _label(new QLabel(label, this))
    , _box(new AuthInputBox(this))
    , _edit(_box->lineEdit())
    , _message(new QLabel(this))
    , _validator(std::move(validator))
    , _action(action)
    , _onSubmitted(std::move(onSubmitted))
    , _autofocus(autofocus)
    , _helperText(std::move(helperText))
{
    const AppThemeData &theme = appTheme(this);
    QFont labelFont = theme.textTheme.labelLarge.font();
    labelFont.setWeight(QFont::Weight(kLabelWeight));
    _label->setFont(labelFont);
    _label->setBuddy(_edit);
    _edit->setPlaceholderText(hint);
    _message->setWordWrap(true);
    _message->setContentsMargins(kMessageInset, 0, kMessageInset, 0);
    _message->setFont(theme.textTheme.bodySmall.font());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(_label);
    layout->addWidget(_box);
    layout->addWidget(_message);
    // Focus given to the field as a whole lands in the line edit.
    setFocusProxy(_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(_edit, &QLineEdit::textChanged, this, &AuthFormField::textChanged);
    connect(_edit, &QLineEdit::returnPressed, this, &AuthFormField::onReturnPressed);
    // The message colour is written into a style sheet as fixed numbers, so it has to be rebuilt
    // when the theme changes.
    ThemeController::follow(this, [this] { refreshMessage(); });
    refreshMessage();
}

QString AuthFormField::text() const
{
    return _edit->text();
}

void AuthFormField::setText(const QString &text)
{
    _edit->setText(text);
}

void AuthFormField::clear()
{
    _edit->clear();
}

QString AuthFormField::label() const
{
    return _label->text();
}

QString AuthFormField::hint() const
{
    return _edit->placeholderText();
}

bool AuthFormField::validate()
{
    // Without a validator the field is valid, and an error set earlier through setErrorText() is
    // cleared.
    setErrorText(_validator ? _validator(_edit->text()) : std::nullopt);
    return !_error;
}

void AuthFormField::setErrorText(std::optional<QString> error)
{
    if (_error == error)
        return;
    _error = std::move(error);
    _box->setError(_error.has_value());
    refreshMessage();
}

void AuthFormField::setInputEnabled(bool enabled)
{
    _edit->setEnabled(enabled);
}

bool AuthFormField::isInputEnabled() const
{
    return _edit->isEnabled();
}

void AuthFormField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show takes the focus; hiding and showing the field again leaves it where it
    // is.
    if (_autofocus && !_autofocusDone) {
        _autofocusDone = true;
        _edit->setFocus(Qt::OtherFocusReason);
    }
}

void AuthFormField::onReturnPressed()
{
    // The focus moves before the signal and the callback, so a handler that sets the focus itself
    // has the last word.
    if (_action == AuthKeyboardAction::next)
        focusNextTextInput(_edit);
    emit submitted();
    if (_onSubmitted)
        _onSubmitted();
}

void AuthFormField::refreshMessage()
{
    const AppThemeData &theme = appTheme(this);
    // An error hides the helper text, which returns once the error is cleared. With neither, the
    // label is hidden and takes no room in the layout.
    if (_error) {
        _message->setText(*_error);
        _message->setStyleSheet(cssColor(theme.colorScheme.error));
        _message->show();
    } else if (_helperText) {
        _message->setText(*_helperText);
        _message->setStyleSheet(cssColor(theme.appColors.textSecondary));
        _message->show();
    } else {
        _message->clear();
        _message->hide();
    }
}

void focusNextTextInput(QWidget *from)
{
    if (!from)
        return;
    // The focus chain is a ring, so the walk ends on coming back to the start; if no other input
    // qualifies, the focus stays put.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (edit && edit->window() == from->window() && edit->isEnabled() && edit->isVisible()) {
            edit->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

Validators::Validator checkedTrimmed(Validators::Validator validator)
{
    // The validator sees "ab" for " ab ", while the text in the field keeps its spaces. A missing
    // value is passed on as missing. The wrapped validator must not be empty, since the result
    // always counts as set.
    return [validator = std::move(validator)](const std::optional<QString> &value) {
        return validator(value ? std::optional<QString>(value->trimmed()) : std::nullopt);
    };
}

#include "moc_auth_form_field.cpp"
