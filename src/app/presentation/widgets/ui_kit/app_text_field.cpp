/*
 * Wraps a line edit and an error label in one column and passes the edit's signals on as its own.
 * The error label's text is the error state itself: setErrorText shows the label and flags the
 * edit for the style sheet, and an empty text undoes both.
 */
#include "presentation/widgets/ui_kit/app_text_field.h"

#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

AppTextField::AppTextField(QWidget *parent)
    : QWidget(parent)
    , _edit(new QLineEdit(this))
    , _error(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::tiny);
    layout->addWidget(_edit);
    layout->addWidget(_error);
    _error->setProperty("textStyle", QString::fromLatin1(TextStyleName::error));
    _error->setWordWrap(true);
    _error->setContentsMargins(12, 0, 12, 0);
    _error->hide();
    // Focus given to the field goes to the edit, so callers need not reach for it.
    setFocusProxy(_edit);
    connect(_edit, &QLineEdit::textChanged, this, &AppTextField::textChanged);
    connect(_edit, &QLineEdit::returnPressed, this, &AppTextField::returnPressed);
}

QString AppTextField::text() const
{
    return _edit->text();
}

void AppTextField::setText(const QString &text)
{
    _edit->setText(text);
}

void AppTextField::setPlaceholderText(const QString &text)
{
    _edit->setPlaceholderText(text);
}

void AppTextField::setErrorText(const QString &text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
    setStyleProperty(_edit, "error", !text.isEmpty());
}

QString AppTextField::errorText() const
{
    return _error->text();
}

bool AppTextField::hasError() const
{
    // Tests the text, not visibility, because a label is also invisible while its window is
    // hidden.
    return !_error->text().isEmpty();
}

#include "moc_app_text_field.cpp"
