/*
 * Builds a bot's form from a parsed schema, checks what the user entered and hands the values to
 * an asynchronous submit callback. The constructor lays out either the fields with their buttons
 * or, when there is no schema, a short notice with a close button. A press of the submit button
 * runs the check, locks the buttons, collects the values and starts the task; its answer unlocks
 * the buttons and, when true, closes the popup. Checking and collecting both walk the list of
 * field views, which is filled once while the form is built.
 */
#include "presentation/widgets/integration/interactive_modal_dialog.h"

#include "core/async/task_launcher.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/form_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kFieldGap = 12;
constexpr int kCardPadding = 24;
constexpr qreal kHintOpacity = 0.6;

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    // The format is fixed before the text is set, so an HTML tag in a bot's string shows as typed
    // characters instead of being rendered.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *title = plainLabel(text, parent);
    title->setObjectName(QStringLiteral("modalTitle"));
    QFont font = title->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

// The hint of an empty field: the secondary text colour, half faded.
QPalette hintPalette(QPalette palette, QColor secondary)
{
    // Scales the alpha the colour already has instead of replacing it: an opaque colour ends at
    // 0.6, one at 0.5 ends at 0.3.
    secondary.setAlphaF(secondary.alphaF() * kHintOpacity);
    palette.setColor(QPalette::PlaceholderText, secondary);
    return palette;
}

} // namespace

InteractiveModalDialog::InteractiveModalDialog(ModalOpenPayload form, Submit submit, bool narrow, QWidget *parent)
    : QWidget(parent)
    , _schema(std::move(form.schema))
    , _submit(std::move(submit))
{
    setObjectName(QStringLiteral("interactiveModalDialog"));
    auto *layout = new QVBoxLayout(this);
    // A bottom sheet pads its content itself; the dialog card does not.
    if (narrow)
        layout->setContentsMargins(0, 0, 0, 0);
    else
        layout->setContentsMargins(kCardPadding, 20, kCardPadding, 16);
    layout->setSpacing(kFieldGap);
    // Without a schema the button pointers stay null and the field list stays empty, so code that
    // uses the buttons has to check _schema first, as submitForm does.
    if (_schema)
        buildForm();
    else
        buildInvalid();
}

InteractiveModalDialog::~InteractiveModalDialog() = default;

InteractiveModalDialog *InteractiveModalDialog::open(QWidget *context, ModalOpenPayload form, Submit submit)
{
    auto *dialog = new InteractiveModalDialog(std::move(form), std::move(submit), !form_popup::isWide(context));
    // The width asked for is 420 + 2 * 24 = 468, which leaves the fields their 420 inside the
    // card's side padding.
    ModalPopup *popup = form_popup::make(
        context, dialog, InteractiveModalDialog::kFormMaxWidth + 2 * kCardPadding, QStringLiteral("bot-form"));
    popup->open(context);
    return dialog;
}

ModalPopup *InteractiveModalDialog::popup() const
{
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *popup = qobject_cast<ModalPopup *>(up))
            return popup;
    }
    return nullptr;
}

// With no popup around it the form only hides itself, and the result goes nowhere.
void InteractiveModalDialog::finish(int result)
{
    if (ModalPopup *around = popup())
        around->done(result);
    else
        hide();
}

void InteractiveModalDialog::buildInvalid()
{
    // The cast holds because the constructor installs a QVBoxLayout before it calls this;
    // buildForm relies on the same order.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(titleLabel(QStringLiteral("Форма устарела"), this));
    layout->addWidget(plainLabel(QStringLiteral("Свяжитесь с автором бота."), this));
    auto *close = new AppButton(QStringLiteral("Закрыть"), AppButton::Variant::text, this);
    close->setObjectName(QStringLiteral("modalCloseButton"));
    connect(close, &QPushButton::clicked, this, [this] { finish(ModalPopup::Rejected); });
    layout->addWidget(close, 0, Qt::AlignRight);
}

void InteractiveModalDialog::buildForm()
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(titleLabel(_schema->title, this));

    auto *scroll = new FormScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setMaximumWidth(kFormMaxWidth);
    auto *fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(4);
    const QColor errorColor = appTheme(this).colorScheme.error;
    for (const ModalField &field : _schema->fields) {
        // Holds a copy of the field and gets just one of the text, checkbox and select pointers.
        // The other two stay null, and later code tells the kind of field by which pointer is set.
        FieldView view { field };
        switch (field.type) {
        case ModalFieldType::text:
            fields->addWidget(plainLabel(field.label, body));
            view.text = new QLineEdit(body);
            view.text->setPlaceholderText(field.placeholder.value_or(QString()));
            view.text->setText(field.defaultText.value_or(QString()));
            // A bot's hint such as "1.4.0" must not read as a value already typed.
            view.text->setPalette(hintPalette(view.text->palette(), appColors(this).textSecondary));
            fields->addWidget(view.text);
            break;
        case ModalFieldType::checkbox:
            view.checkbox = new QCheckBox(field.label, body);
            view.checkbox->setChecked(field.defaultChecked);
            fields->addWidget(view.checkbox);
            break;
        case ModalFieldType::select:
            fields->addWidget(plainLabel(field.label, body));
            view.select = new QComboBox(body);
            // The first row carries no data, so an invalid currentData() means that nothing is
            // chosen. Both checkFields and collectValues depend on that.
            view.select->addItem(field.placeholder.value_or(QString()));
            for (const ModalSelectOption &option : field.options)
                view.select->addItem(option.label, option.value);
            // findData gives -1 for a default that is not among the options; max turns that into
            // 0, the placeholder row.
            if (field.defaultText)
                view.select->setCurrentIndex(std::max(0, view.select->findData(*field.defaultText)));
            fields->addWidget(view.select);
            break;
        }
        // Made for checkboxes too, so checkFields can write to it without a null check.
        view.error = plainLabel(QString(), body);
        view.error->setObjectName(QStringLiteral("modalFieldError"));
        QPalette palette = view.error->palette();
        palette.setColor(QPalette::WindowText, errorColor);
        view.error->setPalette(palette);
        view.error->hide();
        fields->addWidget(view.error);
        // A message about what the field held goes once the user changes it; the
        // field is checked again only on submit.
        QLabel *error = view.error;
        const auto clearError = [error] { error->hide(); };
        // textEdited and activated come from user action only, so setting a value from code leaves
        // a message in place.
        if (view.text)
            connect(view.text, &QLineEdit::textEdited, error, clearError);
        if (view.select)
            connect(view.select, &QComboBox::activated, error, clearError);
        // The spacer of 12 - 4 = 8 adds to the layout's own spacing of 4, which puts kFieldGap
        // between two fields.
        fields->addSpacing(kFieldGap - 4);
        // The list stores a copy, so the view is appended only after its pointers are set.
        _fields.append(view);
    }
    fields->addStretch();
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout();
    actions->addStretch();
    _cancelButton = new AppButton(_schema->cancelLabel, AppButton::Variant::text, this);
    _cancelButton->setObjectName(QStringLiteral("modalCancelButton"));
    _submitButton = new AppButton(_schema->submitLabel, AppButton::Variant::filled, this);
    _submitButton->setObjectName(QStringLiteral("modalSubmitButton"));
    _submitButton->setDefault(true);
    // While a submission runs the button shows a progress circle in place of its label.
    auto *spinner = new Spinner(_submitButton);
    spinner->setDiameter(16);
    spinner->setColor(appTheme(this).colorScheme.onPrimary);
    spinner->hide();
    _submitSpinner = spinner;
    actions->addWidget(_cancelButton);
    actions->addWidget(_submitButton);
    layout->addLayout(actions);
    connect(_cancelButton, &QPushButton::clicked, this, [this] { finish(ModalPopup::Rejected); });
    connect(_submitButton, &QPushButton::clicked, this, &InteractiveModalDialog::submitForm);
}

// Goes through the whole list without stopping at the first failure, so the user sees all the
// messages at once. Only required text fields and selects are tested, and a field that passes has
// its old message cleared.
bool InteractiveModalDialog::checkFields()
{
    bool valid = true;
    for (FieldView &view : _fields) {
        QString message;
        // Trimming serves the test alone: a field of three spaces counts as empty, while
        // collectValues sends accepted text with its spaces.
        if (view.field.required && view.text && view.text->text().trimmed().isEmpty())
            message = QStringLiteral("Заполните поле");
        if (view.field.required && view.select && !view.select->currentData().isValid())
            message = QStringLiteral("Выберите значение");
        view.error->setText(message);
        view.error->setVisible(!message.isEmpty());
        valid = valid && message.isEmpty();
    }
    return valid;
}

// Keeps the order of the schema. An optional text field left blank is sent as an empty string, but
// a select with nothing chosen is left out.
ModalFormValues InteractiveModalDialog::collectValues() const
{
    ModalFormValues values;
    for (const FieldView &view : _fields) {
        if (view.text)
            values.append({ view.field.id, view.text->text() });
        else if (view.checkbox)
            values.append({ view.field.id, view.checkbox->isChecked() });
        else if (view.select && view.select->currentData().isValid())
            values.append({ view.field.id, view.select->currentData().toString() });
    }
    return values;
}

void InteractiveModalDialog::submitForm()
{
    // The order matters: a call during a running submission returns before checkFields, so it
    // neither sends twice nor touches the messages.
    if (!_schema || _submitting || !checkFields())
        return;
    setSubmitting(true);
    launchTask(this, _submit(collectValues()), "bot form submit", [this](bool answered) {
        // The buttons come back whatever the answer. On false nothing else changes, so the user
        // can press submit again with the same values.
        setSubmitting(false);
        if (answered)
            finish(ModalPopup::Accepted);
    });
}

// Needs a built form, since it uses the buttons and the schema without checks; submitForm makes
// sure of that.
void InteractiveModalDialog::setSubmitting(bool submitting)
{
    _submitting = submitting;
    _submitButton->setEnabled(!submitting);
    _cancelButton->setEnabled(!submitting);
    if (submitting) {
        // Keeps its width while the label gives way to the circle.
        _submitButton->setMinimumWidth(_submitButton->width());
        _submitButton->setText(QString());
        // Centres the 16 px circle: in a button of 120 by 40 it lands at (52, 12). The 16 has to
        // match the diameter set in buildForm.
        _submitSpinner->move((_submitButton->width() - 16) / 2, (_submitButton->height() - 16) / 2);
        _submitSpinner->show();
    } else {
        _submitSpinner->hide();
        _submitButton->setText(_schema->submitLabel);
        _submitButton->setMinimumWidth(0);
    }
}

#include "moc_interactive_modal_dialog.cpp"
