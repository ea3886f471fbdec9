/*
 * Shows two modal forms that compose a slash command, one for a poll and one for a reminder, and
 * returns the command text with any mention details. Each entry coroutine builds a shell, attaches
 * a fields object to it and gives showCommandForm a submit callback. That callback feeds the field
 * values to pollOutcome or remindOutcome, which either refuse with a message that the open form
 * displays, or yield the command that closes it. A dismissed form returns nullopt, and an
 * installed hook answers in place of the whole user interface.
 */
#include "presentation/widgets/bot_content/slash_command_forms.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/form_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <memory>

namespace {

using namespace slash_command_form;

const QString kCommandFormAttachmentsRefused = QStringLiteral("Команды нельзя отправлять с вложениями");
// These limits drive both the option buttons and the checks in pollOutcome. The refusal texts
// there spell out 2 and 10 themselves, so they have to change together with these values.
constexpr int kCommandFormMinOptions = 2;
constexpr int kCommandFormMaxOptions = 10;

SlashCommandFormHook &commandFormHook()
{
    // A local static is constructed on first use, so the hook does not depend on the
    // initialisation order of globals. It starts out empty, which means the real forms are shown.
    static SlashCommandFormHook hook;
    return hook;
}

slash_command_form::Outcome commandFormRefusal(const QString &error)
{
    // A refusal is an outcome without a result; the submit handler takes the missing result as the
    // sign to keep the form open.
    return slash_command_form::Outcome { std::nullopt, error };
}

QLabel *formLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Labels also carry member names, so the format is fixed to plain text: with automatic
    // detection a name that contains tags would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    // QLabel draws its text with the WindowText role, and a copied palette leaves the other roles
    // as they were.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // The line is really a background fill one pixel high; the style removes the frame's own
    // border, and HexArgb keeps the alpha of the theme colour.
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(appTheme(parent).colorScheme.outlineVariant.name(QColor::HexArgb)));
    return line;
}

// A field with its label above it.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(formLabel(label, 12, QFont::Medium, box));
    column->addWidget(field);
    return box;
}

// Two checkable buttons acting as one switch.
class TwoWaySwitch : public QWidget
{
public:
    TwoWaySwitch(const QString &first, const QString &second, const QString &name, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(name);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // A button group is exclusive by default: checking one button unchecks the other, and
        // clicking the checked one leaves it checked.
        _group = new QButtonGroup(this);
        for (const QString &text : { first, second }) {
            auto *button = new QPushButton(text, this);
            button->setCheckable(true);
            row->addWidget(button);
            // The id is the group's size before the button joins it, so the first button gets 0
            // and the second 1. index() returns these ids and the forms compare against them.
            _group->addButton(button, _group->buttons().size());
        }
        // One side is checked from the start, so index() does not return -1, the value checkedId()
        // gives when nothing is checked.
        _group->button(0)->setChecked(true);
    }
    int index() const { return _group->checkedId(); }
    QAbstractButton *button(int index) const { return _group->button(index); }
    QButtonGroup *group() const { return _group; }

private:
    QButtonGroup *_group = nullptr;
};

// The frame both forms share: drag handle (narrow), header with close,
// scrolling fields between dividers, "Отмена" and "Создать".
class CommandFormShell : public QWidget
{
public:
    CommandFormShell(const QString &title, const QString &icon, bool narrow, bool hasAttachments, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("command-form"));
        const AppThemeData &theme = appTheme(this);
        auto *column = new QVBoxLayout(this);
        // The narrow layout differs here only in its top margin, 8 instead of 12.
        column->setContentsMargins(0, narrow ? 8 : 12, 0, 12);
        column->setSpacing(0);
        // In a narrow window the bottom sheet around the form draws the drag handle.
        auto *header = new QHBoxLayout;
        header->setContentsMargins(16, 0, 8, 8);
        header->setSpacing(8);
        auto *glyph = new QLabel(this);
        glyph->setPixmap(appIconPixmap(icon, 20, theme.colorScheme.primary, devicePixelRatioF()));
        header->addWidget(glyph);
        header->addWidget(formLabel(title, 16, QFont::DemiBold, this), 1);
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("command-form-close"));
        _close->setToolTip(QStringLiteral("Закрыть"));
        _close->setAutoRaise(true);
        _close->setIcon(appIcon(QStringLiteral("close"), 18, theme.colorScheme.onSurface, devicePixelRatioF()));
        header->addWidget(_close);
        column->addLayout(header);
        column->addWidget(divider(this));

        auto *scroll = new FormScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The fields widget follows the width of the scroll area, so long labels wrap instead of
        // needing the horizontal bar that is switched off next.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Created without a parent because setWidget() below hands it to the scroll area, which
        // then owns it.
        _fields = new QWidget;
        _fieldColumn = new QVBoxLayout(_fields);
        _fieldColumn->setContentsMargins(16, 12, 16, 12);
        _fieldColumn->setSpacing(10);
        // The warning goes in before a form can call addField(), so it stays at the top of the
        // column.
        if (hasAttachments) {
            auto *warning = new QWidget(_fields);
            auto *line = new QHBoxLayout(warning);
            line->setContentsMargins(0, 0, 0, 0);
            auto *info = new QLabel(warning);
            info->setPixmap(appIconPixmap(QStringLiteral("info"), 16, theme.colorScheme.error, devicePixelRatioF()));
            line->addWidget(info);
            auto *text = formLabel(kCommandFormAttachmentsRefused, 13, QFont::Normal, warning);
            text->setObjectName(QStringLiteral("command-form-warning"));
            text->setWordWrap(true);
            setLabelColor(text, theme.colorScheme.error);
            line->addWidget(text, 1);
            _fieldColumn->addWidget(warning);
        }
        scroll->setWidget(_fields);
        // The stretch gives spare height to the fields, while the header and the button row keep
        // their own size.
        column->addWidget(scroll, 1);

        // The label starts as a hidden child of the shell and in no layout; finishFields() later
        // moves it below the fields. It exists this early because field objects may call
        // setError() while they are being built.
        _error = formLabel(QString(), 12, QFont::Medium, this);
        _error->setObjectName(QStringLiteral("command-form-error"));
        _error->setWordWrap(true);
        setLabelColor(_error, theme.colorScheme.error);
        _error->hide();

        column->addWidget(divider(this));
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(16, 12, 16, 0);
        actions->addStretch(1);
        _cancel = new AppButton(QStringLiteral("Отмена"), AppButton::Variant::text, this);
        _cancel->setObjectName(QStringLiteral("command-form-cancel"));
        actions->addWidget(_cancel);
        _submit = new AppButton(QStringLiteral("Создать"), AppButton::Variant::filled, this);
        _submit->setObjectName(QStringLiteral("command-form-submit"));
        // With attachments the form can be read and cancelled but not submitted. The outcome
        // functions test the same condition again, so the rule does not rest on the button alone.
        _submit->setEnabled(!hasAttachments);
        actions->addWidget(_submit);
        column->addLayout(actions);
    }

    QWidget *fields() const { return _fields; }
    void addField(QWidget *field) { _fieldColumn->addWidget(field); }
    // The error line goes under the fields.
    void finishFields()
    {
        // Call this once, after the last addField(): a field added later would land below the
        // error line and the stretch. Changing the parent keeps the label hidden until setError()
        // shows it.
        _error->setParent(_fields);
        _fieldColumn->addWidget(_error);
        _fieldColumn->addStretch(1);
    }
    void setError(const QString &error)
    {
        // An empty string hides the line and frees its space, so setError({}) is how the fields
        // clear an old message after an edit.
        _error->setText(error);
        _error->setVisible(!error.isEmpty());
    }
    QToolButton *closeButton() const { return _close; }
    AppButton *cancelButton() const { return _cancel; }
    AppButton *submitButton() const { return _submit; }

private:
    QWidget *_fields = nullptr;
    QVBoxLayout *_fieldColumn = nullptr;
    QLabel *_error = nullptr;
    QToolButton *_close = nullptr;
    AppButton *_cancel = nullptr;
    AppButton *_submit = nullptr;
};

bool isWideWindow(const QWidget *context)
{
    return form_popup::isWide(context);
}

// Shows the shell as a dialog or, in a narrow window, as a bottom sheet; only
// a successful submit completes with a result.
QCoro::Task<std::optional<SlashCommandFormResult>> showCommandForm(
    QWidget *context, CommandFormShell *shell, std::function<slash_command_form::Outcome()> submit)
{
    ModalPopup *popup = form_popup::make(context, shell, kDialogMaxWidth, QStringLiteral("command-form"));
    // Shared by the submit handler, which writes the result, and this coroutine, which reads it
    // after the popup has closed.
    const auto outcome = std::make_shared<std::optional<SlashCommandFormResult>>();
    // The handlers check this pointer because the popup can be destroyed while a copy of the
    // lambda still exists.
    QPointer<ModalPopup> guard(popup);
    QObject::connect(shell->closeButton(), &QToolButton::clicked, popup, [guard] {
        if (guard)
            guard->done(ModalPopup::Rejected);
    });
    QObject::connect(shell->cancelButton(), &AppButton::clicked, popup, [guard] {
        if (guard)
            guard->done(ModalPopup::Rejected);
    });
    // The callback runs anew on each click, so a refused form can be corrected and submitted again
    // without being reopened.
    QObject::connect(shell->submitButton(), &AppButton::clicked, popup, [guard, shell, submit, outcome] {
        const slash_command_form::Outcome submitted = submit();
        if (!submitted.result) {
            shell->setError(submitted.error);
            return;
        }
        *outcome = submitted.result;
        // The result has to be stored before done(), since the coroutine reads it once the popup
        // reports its code.
        if (guard)
            guard->done(ModalPopup::Accepted);
    });
    popup->open(context);
    QCoro::Task<int> closing = popup->result();
    const int code = co_await std::move(closing);
    // Closing with the cross, with the cancel button or with any other code than Accepted yields
    // no result.
    if (code != ModalPopup::Accepted)
        co_return std::nullopt;
    std::optional<SlashCommandFormResult> result = *outcome;
    co_return result;
}

// Enter in a field moves on to the next one.
void chainFocus(const QList<QLineEdit *> &fields)
{
    // Writing i + 1 < size keeps the last field without a successor: three fields give the links 0
    // to 1 and 1 to 2, and an empty or single-entry list gives none.
    for (int i = 0; i + 1 < fields.size(); ++i) {
        QPointer<QLineEdit> next(fields.at(i + 1));
        // The target is held weakly because a poll option row can be deleted while the field
        // before it still has this connection.
        QObject::connect(fields.at(i), &QLineEdit::returnPressed, fields.at(i), [next] {
            if (next)
                next->setFocus();
        });
    }
}

// The poll form's fields: question, 2 to 10 options each with a remove button.
class PollCommandFields : public QObject
{
public:
    // The shell is the QObject parent, so this object lives exactly as long as the widgets it
    // drives unless it is deleted earlier.
    PollCommandFields(CommandFormShell *shell)
        : QObject(shell)
        , _shell(shell)
    {
        QWidget *parent = shell->fields();
        _question = new QLineEdit(parent);
        _question->setObjectName(QStringLiteral("poll-question-field"));
        _question->setPlaceholderText(QStringLiteral("Например, где встречаемся?"));
        // textEdited comes from the user's edits and not from setText(), so only a real change of
        // the question takes the old error away.
        connect(_question, &QLineEdit::textEdited, this, [this] { _shell->setError({}); });
        shell->addField(labelled(QStringLiteral("Вопрос"), _question, parent));
        shell->addField(formLabel(QStringLiteral("Варианты"), 13, QFont::DemiBold, parent));
        _options = new QWidget(parent);
        _optionColumn = new QVBoxLayout(_options);
        _optionColumn->setContentsMargins(0, 0, 0, 0);
        _optionColumn->setSpacing(8);
        shell->addField(_options);
        _add = new QPushButton(QStringLiteral("Добавить вариант"), parent);
        _add->setObjectName(QStringLiteral("poll-add-option"));
        _add->setIcon(appIcon(QStringLiteral("add"), 16, appTheme(parent).colorScheme.primary));
        connect(_add, &QPushButton::clicked, this, [this] {
            // Repeats the limit that renumber() applies by disabling the button, so that the row
            // count cannot pass ten through this handler.
            if (_rows.size() < kCommandFormMaxOptions)
                addOption();
        });
        shell->addField(_add);
        // The form opens with two empty rows, the smallest count a poll accepts, and their remove
        // buttons are disabled at that size.
        addOption();
        addOption();
    }

    QStringList optionTexts() const
    {
        // Blank rows are included here; pollOutcome() trims the texts and leaves the empty ones
        // out.
        QStringList texts;
        for (const Row &row : _rows)
            texts << row.field->text();
        return texts;
    }
    QString question() const { return _question->text(); }

private:
    struct Row
    {
        // The row's widgets belong to Qt's parent chain through the box. _rows holds bare pointers
        // in display order, so a row must leave the list before its box is deleted.
        QWidget *box = nullptr;
        QLineEdit *field = nullptr;
        QToolButton *remove = nullptr;
    };

    void addOption()
    {
        Row row;
        row.box = new QWidget(_options);
        auto *line = new QHBoxLayout(row.box);
        line->setContentsMargins(0, 0, 0, 0);
        row.field = new QLineEdit(row.box);
        connect(row.field, &QLineEdit::textEdited, this, [this] { _shell->setError({}); });
        row.remove = new QToolButton(row.box);
        row.remove->setToolTip(QStringLiteral("Удалить вариант"));
        row.remove->setAutoRaise(true);
        row.remove->setIcon(appIcon(QStringLiteral("remove"), 16, appColors(row.box).textSecondary));
        // The handler captures the box and not the row number, because the numbers shift whenever
        // an earlier row is removed.
        QWidget *box = row.box;
        connect(row.remove, &QToolButton::clicked, this, [this, box] { removeOption(box); });
        line->addWidget(row.field, 1);
        line->addWidget(row.remove);
        _optionColumn->addWidget(row.box);
        _rows.append(row);
        renumber();
    }
    void removeOption(QWidget *box)
    {
        // Keeps at least two rows even if the call does not come from an enabled button.
        if (_rows.size() <= kCommandFormMinOptions)
            return;
        for (qsizetype i = 0; i < _rows.size(); ++i) {
            if (_rows.at(i).box == box) {
                // Its name passes to the field that takes its place.
                _rows.at(i).field->setObjectName(QString());
                _rows.removeAt(i);
                break;
            }
        }
        _optionColumn->removeWidget(box);
        box->hide();
        // This runs inside the clicked signal of a button in the box. Deleting the box at once
        // would destroy the sender during its own signal, so it is taken out of the layout,
        // hidden, and deleted later from the event loop.
        box->deleteLater();
        renumber();
    }
    // Names, hints, buttons and the Enter chain follow the option count.
    void renumber()
    {
        // The chain starts at the question, so Enter there leads to the first option and then down
        // the rows.
        QList<QLineEdit *> chain { _question };
        for (qsizetype i = 0; i < _rows.size(); ++i) {
            const Row &row = _rows.at(i);
            // Object names count from 0 and visible hints from 1: the second row is
            // poll-option-field-1 and reads "Вариант 2".
            row.field->setObjectName(QStringLiteral("poll-option-field-%1").arg(i));
            row.field->setPlaceholderText(QStringLiteral("Вариант %1").arg(i + 1));
            row.field->setAccessibleName(QStringLiteral("Вариант %1").arg(i + 1));
            row.remove->setEnabled(_rows.size() > kCommandFormMinOptions);
            // The old links go first. Otherwise each renumbering would add one more connection,
            // and a field could still jump to its former neighbour. This drops every connection to
            // the field's returnPressed, so nothing else should rely on that signal.
            disconnect(row.field, &QLineEdit::returnPressed, nullptr, nullptr);
            chain << row.field;
        }
        disconnect(_question, &QLineEdit::returnPressed, nullptr, nullptr);
        chainFocus(chain);
        _add->setEnabled(_rows.size() < kCommandFormMaxOptions);
    }

    CommandFormShell *_shell = nullptr;
    QLineEdit *_question = nullptr;
    QWidget *_options = nullptr;
    QVBoxLayout *_optionColumn = nullptr;
    QPushButton *_add = nullptr;
    QList<Row> _rows;
};

// One member found by the search; a click chooses it.
class MemberResultRow : public QPushButton
{
public:
    MemberResultRow(const MentionTarget &member, QWidget *parent)
        : QPushButton(parent)
    {
        setObjectName(QStringLiteral("remind-member-") + member.id());
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, only labels laid over it, so screen readers need the
        // name set here.
        setAccessibleName(member.displayName());
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(8, 4, 8, 4);
        auto *icon = new QLabel(this);
        icon->setPixmap(appIconPixmap(QStringLiteral("person_outline"), 18, appColors(this).textSecondary));
        line->addWidget(icon);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        auto *name = formLabel(member.displayName(), 14, QFont::Medium, this);
        name->setMinimumWidth(0);
        names->addWidget(name);
        auto *handle = formLabel(QStringLiteral("@") + member.mentionName(), 12, QFont::Normal, this);
        setLabelColor(handle, appColors(this).textSecondary);
        names->addWidget(handle);
        line->addLayout(names, 1);
        // QPushButton works out its size hint from its own text and icon, not from a layout inside
        // it; the fixed height makes room for the two lines.
        setFixedHeight(44);
    }
};

// The reminder form's fields and the member search behind them.
class RemindCommandFields : public QObject
{
public:
    RemindCommandFields(CommandFormShell *shell, QString spaceId, MessagesProvider *messages)
        : QObject(shell)
        , _shell(shell)
        , _spaceId(std::move(spaceId))
        , _messages(messages)
        , _search(new Timer(this))
    {
        _search->setSingleShot(true);
        // onMemberQueryChanged() restarts this single-shot timer on each edit, so a search starts
        // only after typing has paused for the interval.
        _search->setInterval(kMemberSearchDebounceMs);
        connect(_search, &Timer::timeout, this, [this] { runSearch(); });
        QWidget *parent = shell->fields();
        _target = new TwoWaySwitch(
            QStringLiteral("Мне"), QStringLiteral("Участнику"), QStringLiteral("remind-target"), parent);
        shell->addField(_target);

        _member = new QLineEdit(parent);
        _member->setObjectName(QStringLiteral("remind-user-field"));
        _member->setPlaceholderText(QStringLiteral("@username"));
        _member->addAction(appIcon(QStringLiteral("alternate_email"), 16, appColors(parent).textSecondary),
            QLineEdit::LeadingPosition);
        // textChanged also fires for setText(). The flag separates selectMember() filling in the
        // name from the user's typing, which would discard the member just chosen.
        connect(_member, &QLineEdit::textChanged, this, [this] {
            if (!_choosing)
                onMemberQueryChanged();
        });
        _memberBox = labelled(QStringLiteral("Участник"), _member, parent);
        shell->addField(_memberBox);
        _results = new QWidget(parent);
        _results->setObjectName(QStringLiteral("remind-member-results"));
        _resultColumn = new QVBoxLayout(_results);
        _resultColumn->setContentsMargins(1, 1, 1, 1);
        _resultColumn->setSpacing(0);
        shell->addField(_results);

        _text = new QPlainTextEdit(parent);
        _text->setObjectName(QStringLiteral("remind-text-field"));
        _text->setPlaceholderText(QStringLiteral("Например, проверить билд"));
        // One to three lines; the style's padding and frame come on top once laid out.
        _text->installEventFilter(this);
        // A first estimate from the metrics known now; eventFilter() repeats it when the style or
        // visibility changes.
        fitTextLines();
        connect(_text, &QPlainTextEdit::textChanged, this, [this] { _shell->setError({}); });
        shell->addField(labelled(QStringLiteral("Текст"), _text, parent));

        _mode
            = new TwoWaySwitch(QStringLiteral("Через"), QStringLiteral("Время"), QStringLiteral("remind-mode"), parent);
        shell->addField(_mode);
        _relative = new QWidget(parent);
        auto *relativeLine = new QHBoxLayout(_relative);
        relativeLine->setContentsMargins(0, 0, 0, 0);
        _amount = new QLineEdit(QStringLiteral("30"), _relative);
        _amount->setObjectName(QStringLiteral("remind-amount-field"));
        _amount->setInputMethodHints(Qt::ImhDigitsOnly);
        connect(_amount, &QLineEdit::textEdited, this, [this] { _shell->setError({}); });
        relativeLine->addWidget(labelled(QStringLiteral("Число"), _amount, _relative), 1);
        _unit = new QComboBox(_relative);
        _unit->setObjectName(QStringLiteral("remind-unit-field"));
        // The item data is the suffix that follows the number in the command, so 30 with the first
        // entry becomes "in 30m". The visible words can change without affecting the command.
        _unit->addItem(QStringLiteral("минут"), QStringLiteral("m"));
        _unit->addItem(QStringLiteral("часов"), QStringLiteral("h"));
        _unit->addItem(QStringLiteral("дней"), QStringLiteral("d"));
        connect(_unit, &QComboBox::currentIndexChanged, this, [this] { _shell->setError({}); });
        auto *unitBox = labelled(QStringLiteral("Единица"), _unit, _relative);
        unitBox->setFixedWidth(160);
        relativeLine->addWidget(unitBox);
        shell->addField(_relative);
        _time = new QLineEdit(QStringLiteral("14:00"), parent);
        _time->setObjectName(QStringLiteral("remind-time-field"));
        _time->setPlaceholderText(QStringLiteral("14:00"));
        connect(_time, &QLineEdit::textEdited, this, [this] { _shell->setError({}); });
        _timeBox = labelled(QStringLiteral("Время"), _time, parent);
        shell->addField(_timeBox);

        // A switch toggles both buttons and so emits twice; reacting only to the checked one runs
        // syncChoices() once.
        connect(_target->group(), &QButtonGroup::idToggled, this, [this](int, bool checked) {
            if (checked)
                syncChoices();
        });
        connect(_mode->group(), &QButtonGroup::idToggled, this, [this](int, bool checked) {
            if (checked)
                syncChoices();
        });
        // The signal carries no detail about what changed, so syncResults() compares the state
        // itself. Without a provider the form still works for the user's own reminders.
        if (_messages)
            connect(_messages, &MessagesProvider::changed, this, [this] { syncResults(); });
        // This must set the first visibility of the result list: with no search running and no
        // suggestions, syncResults() finds nothing changed and returns early.
        syncChoices();
        syncResults();
    }
    ~RemindCommandFields() override
    {
        // The timer dies with us; a late answer finds no form.
        _search->stop();
    }

    slash_command_form::Outcome submit(bool hasAttachments) const
    {
        // The values go over as typed, and remindOutcome() trims and checks them. A member chosen
        // earlier is passed even after switching back to "Мне", where it is ignored.
        return remindOutcome(hasAttachments, _text->toPlainText(),
            _mode->index() == 0 ? RemindTimeMode::relative : RemindTimeMode::at, _amount->text(),
            _unit->currentData().toString(), _time->text(),
            _target->index() == 0 ? RemindTarget::me : RemindTarget::user, _chosen);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _text
            && (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange
                || event->type() == QEvent::Show))
            fitTextLines();
        return QObject::eventFilter(watched, event);
    }

private:
    // The reminder text field shows one line at least and three at most, so a
    // narrow sheet cannot squeeze it below a readable line.
    void fitTextLines()
    {
        // With a line spacing of 17, a document margin of 4 and 2 pixels of frame, the minimum is
        // 17 + 8 + 2 = 27 and the maximum 51 + 8 + 2 = 61.
        const int line = _text->fontMetrics().lineSpacing();
        const int margins = qCeil(2 * _text->document()->documentMargin());
        // Frame and padding, whatever size the field has now.
        const int chrome = _text->height() - _text->contentsRect().height();
        const int lowest = line + margins + chrome;
        // Repeated Show or style events with the same lowest height leave the limits alone and
        // cause no new layout pass.
        if (_text->minimumHeight() != lowest) {
            _text->setMinimumHeight(lowest);
            _text->setMaximumHeight(3 * line + margins + chrome);
        }
    }

    void syncChoices()
    {
        // Either switch changes which fields count, so a message about the former choice no longer
        // applies.
        _shell->setError({});
        const bool user = _target->index() == 1;
        _memberBox->setVisible(user);
        // _shown keeps the last members while the list is hidden, so switching back to "Участнику"
        // brings them up again.
        _results->setVisible(user && !_shown.isEmpty());
        _relative->setVisible(_mode->index() == 0);
        _timeBox->setVisible(_mode->index() == 1);
    }

    void onMemberQueryChanged()
    {
        // Any edit drops the choice: the text no longer has to name that member, and submitting is
        // refused until a row is clicked again.
        _chosen.reset();
        _shell->setError({});
        // A search still waiting from a longer query must not fire after the text has become too
        // short.
        _search->stop();
        const QString query = memberQuery(_member->text());
        // The leading "@" does not count: "@a" leaves one character and clears the suggestions,
        // while "@an" starts the timer. Without a space id there is no search either.
        if (query.size() >= 2 && !_spaceId.isEmpty()) {
            _search->start();
        } else if (_messages) {
            _messages->clearMentionSuggestions();
        }
    }

    void runSearch()
    {
        if (!_messages)
            return;
        // The query is read when the timer fires, so the search uses the latest text and not the
        // one that started the timer.
        launchTask(this, _messages->searchMentions(memberQuery(_member->text()), _spaceId), "remind member search");
    }

    // Rebuilt only when the search flag or the suggestion list changes.
    void syncResults()
    {
        const bool searching = _messages && _messages->isSearchingMentions();
        // While a search runs the list stays empty, so results of the previous query make way for
        // the spinner.
        QList<MentionTarget> members;
        if (_messages && !searching) {
            for (const MentionTarget &target : _messages->mentionSuggestions()) {
                // The limit counts accepted entries only; suggestions of other types are skipped
                // without using up a place.
                if (members.size() >= kMaxMemberResults)
                    break;
                if (target.type() == QStringLiteral("user") || target.type() == QStringLiteral("bot"))
                    members.append(target);
            }
        }
        if (searching == _searching && members == _shown)
            return;
        _searching = searching;
        _shown = members;
        // Only direct children are collected, as labels go away with their row. Deletion is
        // deferred because a rebuild may come while a row's own click is still being handled.
        for (QWidget *old : _results->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            _resultColumn->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        // Without this reset the border of an earlier result list would also surround the spinner.
        _results->setStyleSheet(QString());
        if (searching) {
            auto *line = new QWidget(_results);
            line->setFixedHeight(36);
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(8, 0, 8, 0);
            auto *spinner = new Spinner(line);
            spinner->setDiameter(16);
            row->addWidget(spinner);
            row->addStretch(1);
            _resultColumn->addWidget(line);
        } else if (!members.isEmpty()) {
            _results->setStyleSheet(
                QStringLiteral("#remind-member-results { border: 1px solid %1; border-radius: 8px; }")
                    .arg(appTheme(_results).colorScheme.outlineVariant.name(QColor::HexArgb)));
            for (const MentionTarget &member : members) {
                auto *row = new MemberResultRow(member, _results);
                // The member is captured by value, so the click does not depend on _shown or on
                // the provider's list, both of which may have been replaced by then.
                connect(row, &QPushButton::clicked, this, [this, member] { selectMember(member); });
                _resultColumn->addWidget(row);
            }
        }
        _results->setVisible(_target->index() == 1 && (searching || !members.isEmpty()));
    }

    void selectMember(const MentionTarget &member)
    {
        _chosen = member;
        // The flag must be up before setText(), which emits textChanged at once; otherwise
        // onMemberQueryChanged() would reset _chosen, set one line above.
        _choosing = true;
        _member->setText(member.mentionDisplayName());
        _choosing = false;
        _shell->setError({});
        if (_messages)
            _messages->clearMentionSuggestions();
    }

    CommandFormShell *_shell = nullptr;
    QString _spaceId;
    // A weak pointer, since the provider is not owned by the form and may be destroyed first; its
    // users test it for null.
    QPointer<MessagesProvider> _messages;
    Timer *_search = nullptr;
    TwoWaySwitch *_target = nullptr;
    TwoWaySwitch *_mode = nullptr;
    QLineEdit *_member = nullptr;
    QWidget *_memberBox = nullptr;
    QWidget *_results = nullptr;
    QVBoxLayout *_resultColumn = nullptr;
    QPlainTextEdit *_text = nullptr;
    QWidget *_relative = nullptr;
    QLineEdit *_amount = nullptr;
    QComboBox *_unit = nullptr;
    QLineEdit *_time = nullptr;
    QWidget *_timeBox = nullptr;
    // Set only by a click on a result row and cleared by any typing, so a typed name alone does
    // not identify a member.
    std::optional<MentionTarget> _chosen;
    // The members and the search flag as last drawn, which syncResults() compares with the
    // provider's state.
    QList<MentionTarget> _shown;
    bool _searching = false;
    bool _choosing = false;
};

} // namespace

namespace slash_command_form {

QString quoteArg(const QString &argument)
{
    QString quoted = argument.trimmed();
    // Backslashes are doubled before quotes are escaped; in the other order the backslash added
    // for a quote would be doubled too. The text a "b" \c comes out as "a \"b\" \\c".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // A line break inside the argument becomes a space, which keeps the command on one line.
    quoted.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

Outcome pollOutcome(bool hasAttachments, const QString &question, const QStringList &options)
{
    const QString asked = question.trimmed();
    QStringList filled;
    for (const QString &option : options) {
        // Blank options are dropped before counting: "A", " " and "B" count as two and pass, while
        // "A" and " " count as one and are refused.
        if (!option.trimmed().isEmpty())
            filled << option.trimmed();
    }
    // The checks run in a fixed order and the first that fails gives the message, so the user sees
    // one problem at a time.
    if (hasAttachments)
        return commandFormRefusal(kCommandFormAttachmentsRefused);
    if (asked.isEmpty())
        return commandFormRefusal(QStringLiteral("Введите вопрос"));
    if (filled.size() < kCommandFormMinOptions)
        return commandFormRefusal(QStringLiteral("Добавьте минимум 2 варианта"));
    if (filled.size() > kCommandFormMaxOptions)
        return commandFormRefusal(QStringLiteral("Можно добавить не больше 10 вариантов"));
    // The question "Где?" with the options "A" and "B" gives /poll "Где?" "A" "B", with the
    // options in the order of the rows.
    QString text = QStringLiteral("/poll ") + quoteArg(asked);
    for (const QString &option : filled)
        text += QLatin1Char(' ') + quoteArg(option);
    return Outcome { SlashCommandFormResult { text, std::nullopt }, {} };
}

Outcome remindOutcome(bool hasAttachments, const QString &text, RemindTimeMode mode, const QString &amount,
    const QString &unit, const QString &time, RemindTarget target, const std::optional<MentionTarget> &member)
{
    const QString reminder = text.trimmed();
    if (hasAttachments)
        return commandFormRefusal(kCommandFormAttachmentsRefused);
    if (reminder.isEmpty())
        return commandFormRefusal(QStringLiteral("Введите текст напоминания"));
    // Typed text without a chosen row ends here, because the mention below needs the member's id.
    if (target == RemindTarget::user && !member)
        return commandFormRefusal(QStringLiteral("Выберите участника из списка"));
    QString when;
    if (mode == RemindTimeMode::relative) {
        bool ok = false;
        // toInt() fails on letters, on an empty field and on numbers too large for an int; those
        // cases, zero and negative numbers share one message.
        const int value = amount.trimmed().toInt(&ok);
        if (!ok || value < 1)
            return commandFormRefusal(QStringLiteral("Введите положительное число"));
        // The parsed number is written back instead of the typed text, so "007" with the unit "m"
        // becomes "in 7m".
        when = QStringLiteral("in ") + QString::number(value) + unit;
    } else {
        // Both parts need two digits, with hours from 00 to 23 and minutes from 00 to 59: "09:30"
        // passes, "9:30" and "24:00" do not. The expression is static, so it is built once.
        static const QRegularExpression clock(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d$"));
        const QString at = time.trimmed();
        if (!clock.match(at).hasMatch())
            return commandFormRefusal(QStringLiteral("Введите время в формате 14:00"));
        when = QStringLiteral("at ") + at;
    }
    const bool forMember = target == RemindTarget::user;
    // The early refusal guarantees a member when the target is a user, so it can be dereferenced
    // here. The same string goes into the command and into its mention detail.
    const QString who = forMember ? member->mentionDisplayName() : QStringLiteral("me");
    std::optional<QList<MentionDetail>> mentions;
    // A bot is reminded like any member.
    if (forMember)
        mentions = QList<MentionDetail> { MentionDetail(QStringLiteral("user"), member->id(), who) };
    // A reminder for oneself reads /remind me "проверить билд" in 30m and carries no mentions.
    return Outcome { SlashCommandFormResult { QStringLiteral("/remind ") + who + QLatin1Char(' ') + quoteArg(reminder)
                             + QLatin1Char(' ') + when,
                         mentions },
        {} };
}

QString memberQuery(const QString &fieldText)
{
    // Only one leading "@" is removed, after trimming: " @ann " gives "ann", "@@ann" gives "@ann"
    // and a lone "@" gives an empty query.
    QString query = fieldText.trimmed();
    if (query.startsWith(QLatin1Char('@')))
        query.remove(0, 1);
    return query;
}

} // namespace slash_command_form

void setSlashCommandFormHookForTesting(SlashCommandFormHook hook)
{
    // The hook stays in force for both forms until it is replaced; an empty one brings the real
    // forms back.
    commandFormHook() = std::move(hook);
}

QCoro::Task<std::optional<SlashCommandFormResult>> showPollCommandForm(QWidget *context, bool hasAttachments)
{
    // The hook is copied and asked before any widget is created, so a hooked call needs no window.
    if (const SlashCommandFormHook hook = commandFormHook())
        co_return hook(SlashCommandFormKind::poll, hasAttachments, QString());
    auto *shell = new CommandFormShell(QStringLiteral("Создать опрос"), QStringLiteral("composer_bars_list_bulleted"),
        !isWideWindow(context), hasAttachments, nullptr);
    // The constructor adds all the fields, which is why finishFields() can follow directly and
    // place the error line last.
    auto *fields = new PollCommandFields(shell);
    shell->finishFields();
    QPointer<PollCommandFields> view(fields);
    // The callback outlives this statement inside the popup's connection, so it holds the fields
    // weakly. If they are gone it returns an outcome with neither result nor error.
    auto submit = [hasAttachments, view] {
        if (!view)
            return slash_command_form::Outcome {};
        return pollOutcome(hasAttachments, view->question(), view->optionTexts());
    };
    QCoro::Task<std::optional<SlashCommandFormResult>> shown = showCommandForm(context, shell, submit);
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<SlashCommandFormResult>> showRemindCommandForm(
    QWidget *context, bool hasAttachments, QString spaceId, MessagesProvider *messages)
{
    // This hook call also passes on the space id, whereas the poll form gives an empty string in
    // that place.
    if (const SlashCommandFormHook hook = commandFormHook())
        co_return hook(SlashCommandFormKind::remind, hasAttachments, spaceId);
    auto *shell = new CommandFormShell(QStringLiteral("Создать напоминание"), QStringLiteral("notifications_active"),
        !isWideWindow(context), hasAttachments, nullptr);
    auto *fields = new RemindCommandFields(shell, spaceId, messages);
    shell->finishFields();
    QPointer<RemindCommandFields> view(fields);
    // The fields are read when the button is clicked, so the command reflects their state at that
    // moment.
    auto submit = [hasAttachments, view] {
        if (!view)
            return slash_command_form::Outcome {};
        return view->submit(hasAttachments);
    };
    QCoro::Task<std::optional<SlashCommandFormResult>> shown = showCommandForm(context, shell, submit);
    co_return co_await std::move(shown);
}
