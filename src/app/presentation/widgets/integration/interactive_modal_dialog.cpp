#include "presentation/widgets/integration/interactive_modal_dialog.h"

#include "core/async/task_launcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kFormMaxWidth = 420;
constexpr int kFieldGap = 12;

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

InteractiveModalDialog::InteractiveModalDialog(ModalOpenPayload form, Submit submit, QWidget *parent)
    : QDialog(parent)
    , _schema(ModalSchema::tryParse(form.schema))
    , _submit(std::move(submit))
{
    setModal(true);
    setObjectName(QStringLiteral("interactiveModalDialog"));
    if (_schema)
        buildForm();
    else
        buildInvalid();
}

InteractiveModalDialog::~InteractiveModalDialog() = default;

void InteractiveModalDialog::buildInvalid()
{
    setWindowTitle(QStringLiteral("Форма устарела"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(QStringLiteral("Форма устарела"), this));
    layout->addWidget(plainLabel(QStringLiteral("Свяжитесь с автором бота."), this));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("modalCloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void InteractiveModalDialog::buildForm()
{
    setWindowTitle(_schema->title);
    auto *layout = new QVBoxLayout(this);
    auto *title = plainLabel(_schema->title, this);
    title->setObjectName(QStringLiteral("modalTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setMaximumWidth(kFormMaxWidth);
    auto *fields = new QVBoxLayout(body);
    fields->setSpacing(kFieldGap);
    for (const ModalField &field : _schema->fields) {
        FieldView view { field };
        switch (field.type) {
        case ModalFieldType::text:
            fields->addWidget(plainLabel(field.label, body));
            view.text = new QLineEdit(body);
            view.text->setPlaceholderText(field.placeholder.value_or(QString()));
            view.text->setText(field.defaultValue.isString() ? field.defaultValue.toString() : QString());
            fields->addWidget(view.text);
            break;
        case ModalFieldType::checkbox:
            view.checkbox = new QCheckBox(field.label, body);
            view.checkbox->setChecked(field.defaultValue.isBool() && field.defaultValue.toBool());
            fields->addWidget(view.checkbox);
            break;
        case ModalFieldType::select:
            fields->addWidget(plainLabel(field.label, body));
            view.select = new QComboBox(body);
            view.select->addItem(field.placeholder.value_or(QString()));
            for (const ModalSelectOption &option : field.options)
                view.select->addItem(option.label, option.value);
            if (field.defaultValue.isString()) {
                const int index = view.select->findData(field.defaultValue.toString());
                view.select->setCurrentIndex(std::max(0, index));
            }
            fields->addWidget(view.select);
            break;
        }
        view.error = plainLabel(QString(), body);
        view.error->setObjectName(QStringLiteral("modalFieldError"));
        view.error->hide();
        fields->addWidget(view.error);
        _fields.append(view);
    }
    fields->addStretch();
    scroll->setWidget(body);
    layout->addWidget(scroll);

    auto *actions = new QHBoxLayout();
    actions->addStretch();
    _cancelButton = new QPushButton(_schema->cancelLabel, this);
    _cancelButton->setObjectName(QStringLiteral("modalCancelButton"));
    _submitButton = new QPushButton(_schema->submitLabel, this);
    _submitButton->setObjectName(QStringLiteral("modalSubmitButton"));
    _submitButton->setDefault(true);
    actions->addWidget(_cancelButton);
    actions->addWidget(_submitButton);
    layout->addLayout(actions);
    connect(_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submitButton, &QPushButton::clicked, this, &InteractiveModalDialog::submitForm);
}

bool InteractiveModalDialog::checkFields()
{
    bool valid = true;
    for (FieldView &view : _fields) {
        QString message;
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
    if (!_schema || _submitting || !checkFields())
        return;
    setSubmitting(true);
    launchTask(this, _submit(collectValues()), "bot form submit", [this](bool answered) {
        setSubmitting(false);
        if (answered)
            accept();
    });
}

void InteractiveModalDialog::setSubmitting(bool submitting)
{
    _submitting = submitting;
    _submitButton->setEnabled(!submitting);
    _cancelButton->setEnabled(!submitting);
    _submitButton->setText(submitting ? QStringLiteral("…") : _schema->submitLabel);
}
