#include "presentation/widgets/bot_content/slash_command_forms.h"

#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kCommandFormAttachmentsRefused = QStringLiteral("Команды нельзя отправлять с вложениями");
constexpr int kCommandFormMinOptions = 2;
constexpr int kCommandFormMaxOptions = 10;

SlashCommandFormHook &commandFormHook()
{
    static SlashCommandFormHook hook;
    return hook;
}

slash_command_form::Outcome commandFormRefusal(const QString &error)
{
    return slash_command_form::Outcome { std::nullopt, error };
}

// The shared frame: title, the attachment warning, the fields, the error line,
// "Отмена" and "Создать". `submit` gives the outcome of the fields as they are.
QCoro::Task<std::optional<SlashCommandFormResult>> runCommandForm(QWidget *context, QString title, bool hasAttachments,
    QWidget *fields, std::function<slash_command_form::Outcome()> submit)
{
    auto *dialog = new AppDialog;
    dialog->setTitle(title);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (hasAttachments)
        column->addWidget(new QLabel(kCommandFormAttachmentsRefused, content));
    column->addWidget(fields);
    auto *error = new QLabel(content);
    error->setObjectName(QStringLiteral("command-form-error"));
    error->hide();
    column->addWidget(error);
    dialog->setContent(content);
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    AppButton *create = dialog->addButton(QStringLiteral("Создать"), AppButton::Variant::filled, std::nullopt);
    create->setObjectName(QStringLiteral("command-form-submit"));
    create->setEnabled(!hasAttachments);
    const auto outcome = std::make_shared<std::optional<SlashCommandFormResult>>();
    QPointer<AppDialog> guard(dialog);
    QObject::connect(create, &AppButton::clicked, dialog, [guard, error, submit, outcome] {
        const slash_command_form::Outcome submitted = submit();
        if (!submitted.result) {
            error->setText(submitted.error);
            error->show();
            return;
        }
        *outcome = submitted.result;
        if (guard)
            guard->done(ModalPopup::Accepted);
    });
    // Any edit clears the error.
    for (QLineEdit *field : fields->findChildren<QLineEdit *>())
        QObject::connect(field, &QLineEdit::textEdited, error, [error] { error->hide(); });
    dialog->open(context);
    QCoro::Task<int> closing = dialog->result();
    const int code = co_await std::move(closing);
    if (code != ModalPopup::Accepted)
        co_return std::nullopt;
    co_return *outcome;
}

} // namespace

namespace slash_command_form {

QString quoteArg(const QString &argument)
{
    QString quoted = argument.trimmed();
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

Outcome pollOutcome(bool hasAttachments, const QString &question, const QStringList &options)
{
    const QString asked = question.trimmed();
    QStringList filled;
    for (const QString &option : options) {
        if (!option.trimmed().isEmpty())
            filled << option.trimmed();
    }
    if (hasAttachments)
        return commandFormRefusal(kCommandFormAttachmentsRefused);
    if (asked.isEmpty())
        return commandFormRefusal(QStringLiteral("Введите вопрос"));
    if (filled.size() < kCommandFormMinOptions)
        return commandFormRefusal(QStringLiteral("Добавьте минимум 2 варианта"));
    if (filled.size() > kCommandFormMaxOptions)
        return commandFormRefusal(QStringLiteral("Можно добавить не больше 10 вариантов"));
    QString text = QStringLiteral("/poll ") + quoteArg(asked);
    for (const QString &option : filled)
        text += QLatin1Char(' ') + quoteArg(option);
    return Outcome { SlashCommandFormResult { text, std::nullopt }, {} };
}

Outcome remindOutcome(bool hasAttachments, const QString &text, RemindTimeMode mode, const QString &amount,
    const QString &unit, const QString &time)
{
    const QString reminder = text.trimmed();
    if (hasAttachments)
        return commandFormRefusal(kCommandFormAttachmentsRefused);
    if (reminder.isEmpty())
        return commandFormRefusal(QStringLiteral("Введите текст напоминания"));
    QString when;
    if (mode == RemindTimeMode::relative) {
        bool ok = false;
        const int value = amount.trimmed().toInt(&ok);
        if (!ok || value < 1)
            return commandFormRefusal(QStringLiteral("Введите положительное число"));
        when = QStringLiteral("in ") + QString::number(value) + unit;
    } else {
        static const QRegularExpression clock(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d$"));
        const QString at = time.trimmed();
        if (!clock.match(at).hasMatch())
            return commandFormRefusal(QStringLiteral("Введите время в формате 14:00"));
        when = QStringLiteral("at ") + at;
    }
    return Outcome { SlashCommandFormResult {
                         QStringLiteral("/remind me ") + quoteArg(reminder) + QLatin1Char(' ') + when, std::nullopt },
        {} };
}

} // namespace slash_command_form

void setSlashCommandFormHookForTesting(SlashCommandFormHook hook)
{
    commandFormHook() = std::move(hook);
}

QCoro::Task<std::optional<SlashCommandFormResult>> showPollCommandForm(QWidget *context, bool hasAttachments)
{
    if (const SlashCommandFormHook hook = commandFormHook())
        co_return hook(SlashCommandFormKind::poll, hasAttachments, QString());
    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    auto *question = new QLineEdit(fields);
    question->setObjectName(QStringLiteral("poll-question-field"));
    question->setPlaceholderText(QStringLiteral("Например, где встречаемся?"));
    form->addRow(QStringLiteral("Вопрос"), question);
    auto options = std::make_shared<QList<QLineEdit *>>();
    const auto addOption = [fields, form, options] {
        auto *option = new QLineEdit(fields);
        option->setObjectName(QStringLiteral("poll-option-field-%1").arg(options->size()));
        form->addRow(QStringLiteral("Вариант %1").arg(options->size() + 1), option);
        options->append(option);
    };
    addOption();
    addOption();
    auto *more = new QPushButton(QStringLiteral("Добавить вариант"), fields);
    more->setObjectName(QStringLiteral("poll-add-option"));
    QObject::connect(more, &QPushButton::clicked, fields, [addOption, options, more] {
        if (options->size() < kCommandFormMaxOptions)
            addOption();
        more->setEnabled(options->size() < kCommandFormMaxOptions);
    });
    form->addRow(more);
    QPointer<QLineEdit> questionField(question);
    auto submit = [hasAttachments, questionField, options] {
        QStringList texts;
        for (QLineEdit *option : *options)
            texts << option->text();
        return slash_command_form::pollOutcome(
            hasAttachments, questionField ? questionField->text() : QString(), texts);
    };
    QCoro::Task<std::optional<SlashCommandFormResult>> shown
        = runCommandForm(context, QStringLiteral("Создать опрос"), hasAttachments, fields, submit);
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<SlashCommandFormResult>> showRemindCommandForm(
    QWidget *context, bool hasAttachments, QString spaceId)
{
    if (const SlashCommandFormHook hook = commandFormHook())
        co_return hook(SlashCommandFormKind::remind, hasAttachments, spaceId);
    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    auto *text = new QLineEdit(fields);
    text->setObjectName(QStringLiteral("remind-text-field"));
    text->setPlaceholderText(QStringLiteral("Например, проверить билд"));
    form->addRow(QStringLiteral("Текст"), text);
    auto *mode = new QComboBox(fields);
    mode->addItem(QStringLiteral("Через"));
    mode->addItem(QStringLiteral("Время"));
    form->addRow(mode);
    auto *amount = new QLineEdit(QStringLiteral("30"), fields);
    amount->setObjectName(QStringLiteral("remind-amount-field"));
    form->addRow(QStringLiteral("Число"), amount);
    auto *unit = new QComboBox(fields);
    unit->setObjectName(QStringLiteral("remind-unit-field"));
    unit->addItem(QStringLiteral("минут"), QStringLiteral("m"));
    unit->addItem(QStringLiteral("часов"), QStringLiteral("h"));
    unit->addItem(QStringLiteral("дней"), QStringLiteral("d"));
    form->addRow(QStringLiteral("Единица"), unit);
    auto *time = new QLineEdit(QStringLiteral("14:00"), fields);
    time->setObjectName(QStringLiteral("remind-time-field"));
    time->setPlaceholderText(QStringLiteral("14:00"));
    form->addRow(QStringLiteral("Время"), time);
    const auto showMode = [form, amount, unit, time](int index) {
        form->setRowVisible(amount, index == 0);
        form->setRowVisible(unit, index == 0);
        form->setRowVisible(time, index == 1);
    };
    showMode(0);
    QObject::connect(mode, &QComboBox::currentIndexChanged, fields, showMode);
    QPointer<QWidget> view(fields);
    auto submit = [hasAttachments, view, text, mode, amount, unit, time] {
        if (!view)
            return slash_command_form::Outcome {};
        return slash_command_form::remindOutcome(hasAttachments, text->text(),
            mode->currentIndex() == 0 ? slash_command_form::RemindTimeMode::relative
                                      : slash_command_form::RemindTimeMode::at,
            amount->text(), unit->currentData().toString(), time->text());
    };
    QCoro::Task<std::optional<SlashCommandFormResult>> shown
        = runCommandForm(context, QStringLiteral("Создать напоминание"), hasAttachments, fields, submit);
    co_return co_await std::move(shown);
}
