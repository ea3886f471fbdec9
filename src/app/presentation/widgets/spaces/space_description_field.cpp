/*
 * A multi-line text input with an error message under it. Typing just emits textChanged(); the
 * validator runs when the owner calls validate(), and its message and the red border stay until
 * the next call. refreshBorder() builds the colours from the theme and the current error, so it
 * runs after either changes.
 */
#include "presentation/widgets/spaces/space_description_field.h"

#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// Added above and below the text: with a line spacing of 17 the height is 4 * 17 + 2 * 12 = 92.
constexpr int kFramePadding = 12;
} // namespace

SpaceDescriptionField::SpaceDescriptionField(Validators::Validator validator, QWidget *parent)
    : QWidget(parent)
    , _validator(std::move(validator))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::tiny);
    _edit = new QPlainTextEdit(this);
    _edit->setObjectName(QStringLiteral("spaceDescription"));
    _edit->setPlaceholderText(kHint);
    // Tab moves to the next field instead of inserting a tab character.
    _edit->setTabChangesFocus(true);
    const int lineHeight = _edit->fontMetrics().lineSpacing();
    _edit->setFixedHeight(lineHeight * kVisibleLines + kFramePadding * 2);
    column->addWidget(_edit);
    _message = new QLabel(this);
    _message->setWordWrap(true);
    _message->hide();
    column->addWidget(_message);
    connect(_edit, &QPlainTextEdit::textChanged, this, &SpaceDescriptionField::textChanged);
    ThemeController::follow(this, [this] { refreshBorder(); });
    refreshBorder();
}

QString SpaceDescriptionField::text() const
{
    return _edit->toPlainText();
}

// Also emits textChanged(), as typing does.
void SpaceDescriptionField::setText(const QString &text)
{
    _edit->setPlainText(text);
}

void SpaceDescriptionField::setInputEnabled(bool enabled)
{
    _edit->setReadOnly(!enabled);
    _edit->setEnabled(enabled);
}

// Without a validator any text is valid. The error is stored before refreshBorder(), which reads
// it to choose the colour.
bool SpaceDescriptionField::validate()
{
    _error = _validator ? _validator(text()) : std::nullopt;
    _message->setText(_error.value_or(QString()));
    _message->setVisible(_error.has_value());
    refreshBorder();
    return !_error;
}

void SpaceDescriptionField::refreshBorder()
{
    const auto &scheme = appTheme(this).colorScheme;
    const QColor border = _error ? scheme.error : scheme.outlineVariant;
    // The selector matches the object name given in the constructor; renaming one alone would lose
    // the style.
    _edit->setStyleSheet(QStringLiteral("QPlainTextEdit#spaceDescription { border: 1px solid %1; border-radius: 8px; "
                                        "padding: 6px; background: %2; color: %3; }")
                             .arg(border.name(), scheme.surfaceContainerHighest.name(), scheme.onSurface.name()));
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.error.name()));
}

#include "moc_space_description_field.cpp"
