#include "presentation/widgets/search/from_user_picker_dialog.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kUserNameRole = Qt::UserRole + 1;
constexpr int kMinimumChars = 2;
} // namespace

FromUserPickerDialog::FromUserPickerDialog(std::optional<QString> author, MemberSearch search, QWidget *parent)
    : QDialog(parent)
    , _search(std::move(search))
    , _field(new QLineEdit(this))
    , _progress(new QProgressBar(this))
    , _list(new QListWidget(this))
    , _hint(new QLabel(this))
    , _debounce(new Timer(this))
{
    setObjectName(QStringLiteral("fromUserPicker"));
    setWindowTitle(QStringLiteral("Фильтр по пользователю"));
    setModal(true);
    _field->setPlaceholderText(QStringLiteral("Имя, ФИО или @username"));
    _field->setText(author.value_or(QString()));
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    _hint->setTextFormat(Qt::PlainText);
    _hint->setAlignment(Qt::AlignCenter);
    _list->setFrameShape(QFrame::NoFrame);

    auto *area = new QWidget(this);
    area->setFixedSize(440, 280);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(_progress);
    areaLayout->addWidget(_list, 1);
    areaLayout->addWidget(_hint, 1);

    auto *buttons = new QDialogButtonBox(this);
    if (author && !author->trimmed().isEmpty()) {
        _reset = buttons->addButton(QStringLiteral("Сбросить"), QDialogButtonBox::ResetRole);
        connect(_reset, &QPushButton::clicked, this, [this] { finish(QString()); });
    }
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_field);
    layout->addWidget(area);
    layout->addWidget(buttons);

    _debounce->setSingleShot(true);
    _debounce->setInterval(kDebounceMs);
    connect(_debounce, &Timer::timeout, this, [this] { launchTask(this, load(_field->text()), "load members"); });
    connect(_field, &QLineEdit::textChanged, this, [this] {
        _debounce->stop();
        _debounce->start();
    });
    connect(_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { finish(item->data(kUserNameRole).toString()); });
    refresh();
}

FromUserPickerDialog::~FromUserPickerDialog() = default;

QString FromUserPickerDialog::shownName(const SpaceMember &member)
{
    const QString name = member.displayName().trimmed();
    return name.isEmpty() ? QStringLiteral("@") + member.username() : name;
}

void FromUserPickerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    _field->setFocus(Qt::OtherFocusReason);
    if (_started)
        return;
    _started = true;
    // After the first frame, so an existing filter lists its matches.
    _debounce->start();
}

QCoro::Task<> FromUserPickerDialog::load(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < kMinimumChars) {
        // An answer still on its way is for an older text.
        ++_generation;
        _loading = false;
        _members.clear();
        refresh();
        co_return;
    }
    const int generation = ++_generation;
    _loading = true;
    refresh();
    QPointer<FromUserPickerDialog> self(this);
    QCoro::Task<QList<SpaceMember>> asking = _search(trimmed);
    const QList<SpaceMember> members = co_await std::move(asking);
    if (!self || !isVisible() || generation != _generation)
        co_return;
    _loading = false;
    _members = members;
    refresh();
}

void FromUserPickerDialog::refresh()
{
    const bool enough = _field->text().trimmed().size() >= kMinimumChars;
    _progress->setVisible(_loading);
    _list->clear();
    if (!_loading && enough) {
        for (const SpaceMember &member : std::as_const(_members)) {
            // Plain text items: names are never read as markup.
            auto *item = new QListWidgetItem(shownName(member) + QStringLiteral("\n@") + member.username(), _list);
            item->setData(kUserNameRole, member.username());
        }
    }
    const bool showList = !_loading && enough && !_members.isEmpty();
    _list->setVisible(showList);
    _hint->setVisible(!_loading && !showList);
    _hint->setText(enough ? QStringLiteral("Пользователи не найдены") : QStringLiteral("Введите минимум 2 символа"));
}

void FromUserPickerDialog::finish(std::optional<QString> answer)
{
    _answer = std::move(answer);
    _answer ? accept() : reject();
}

void FromUserPickerDialog::done(int result)
{
    _debounce->stop();
    QDialog::done(result);
}
