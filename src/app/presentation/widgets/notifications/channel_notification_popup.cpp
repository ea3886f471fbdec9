/*
 * Builds a popup with two stacked pages, a spinner and a form, around one _choices value. Opening
 * it starts load(), which fills _choices from the notification provider and shows the form. From
 * then on clicks write into _choices, and refreshForm() copies _choices back into the widgets. The
 * done button runs save(), which passes a copy of _choices to ChannelNotificationChoices::apply()
 * and closes the popup once that ends. The popup may be deleted while either coroutine waits, so
 * both check a QPointer to it before touching members again.
 */
#include "presentation/widgets/notifications/channel_notification_popup.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The position in this table is also the button id and the index into _levels and _levelLabels, so
// its order is the order on screen. Those two member arrays have a fixed size of 4 and must grow
// with it.
constexpr std::array<std::optional<NotificationLevel>, 4> kLevelRows { std::nullopt, NotificationLevel::allMessages,
    NotificationLevel::mentionsOnly, NotificationLevel::nothing };

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(11, 700));
    label->setObjectName(QStringLiteral("channelNotificationCaption"));
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

// A level's name beside its radio button. The popup is narrower than the
// longest name, so the name wraps; a click on it chooses the level too.
class LevelLabel : public QLabel
{
public:
    LevelLabel(const QString &text, QRadioButton *radio, QWidget *parent)
        : QLabel(text, parent)
        , _radio(radio)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        // A release outside the label, after the pointer was dragged off, chooses nothing. click()
        // is used and not setChecked() because the choice is stored by the radio button's clicked
        // signal, which setChecked() doesn't emit.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _radio->isEnabled())
            _radio->click();
    }

private:
    QRadioButton *_radio;
};

constexpr int kLevelLabelGap = 6;

// Finds the row by comparing optionals: an empty level equals row 0, mentionsOnly is row 2. A
// value not in the table falls back to row 0, so the result is a valid index in every case.
int rowOf(const std::optional<NotificationLevel> &level)
{
    for (int i = 0; i < int(kLevelRows.size()); ++i) {
        if (kLevelRows[i] == level)
            return i;
    }
    return 0;
}

} // namespace

QString ChannelNotificationPopup::levelName(NotificationLevel level)
{
    // Without a default case the compiler can warn when a level is added to the enum but not here.
    // The return after the switch serves values outside the enum.
    switch (level) {
    case NotificationLevel::allMessages:
        return QStringLiteral("Все сообщения");
    case NotificationLevel::mentionsOnly:
        return QStringLiteral("Только упоминания");
    case NotificationLevel::nothing:
        return QStringLiteral("Ничего");
    }
    return QStringLiteral("Все сообщения");
}

// Creates both pages at once, so the widget pointers are set before opened() or an accessor can
// need them. The provider is kept by reference and must outlive the popup.
ChannelNotificationPopup::ChannelNotificationPopup(NotificationProvider &notifications, QString conversationId,
    QString spaceId, QString conversationName, QWidget *parent)
    : ModalPopup(parent)
    , _notifications(notifications)
    , _conversationId(std::move(conversationId))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("channelNotificationPopup"));
    const AppThemeData &theme = appTheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(4);

    auto *titleRow = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Настройки уведомлений"), this);
    title->setFont(appFont(16, 600));
    titles->addWidget(title);
    auto *name = new QLabel(QStringLiteral("# ") + conversationName, this);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("channelNotificationCaption"));
    titles->addWidget(name);
    titleRow->addLayout(titles, 1);
    auto *close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setIcon(appIcon(QStringLiteral("close"), 20, theme.colorScheme.onSurface, devicePixelRatioF()));
    connect(close, &QToolButton::clicked, this, [this] { done(Rejected); });
    _close = close;
    titleRow->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    auto *stackHost = new QWidget(this);
    _stack = new QStackedLayout(stackHost);
    auto *loading = new QWidget(stackHost);
    loading->setFixedHeight(kLoadingHeight);
    auto *loadingRow = new QHBoxLayout(loading);
    loadingRow->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    // Added first, which makes it index 0; the form becomes index 1. refreshForm() selects the
    // page by these numbers.
    _stack->addWidget(loading);

    _form = new QWidget(stackHost);
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(4);
    form->addWidget(caption(QStringLiteral("УРОВЕНЬ УВЕДОМЛЕНИЙ"), _form));
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < int(kLevelRows.size()); ++i) {
        const std::optional<NotificationLevel> level = kLevelRows[i];
        const QString levelText = level ? levelName(*level) : QStringLiteral("Использовать настройки пространства");
        auto *radio = new QRadioButton(_form);
        // The radio button has no text of its own, as the wrapping name is a separate label, so
        // screen readers need the name set here.
        radio->setAccessibleName(levelText);
        group->addButton(radio, i);
        _levels[i] = radio;
        _levelLabels[i] = new LevelLabel(levelText, radio, _form);
        auto *choiceRow = new QHBoxLayout();
        choiceRow->setSpacing(kLevelLabelGap);
        choiceRow->addWidget(radio, 0, Qt::AlignTop);
        choiceRow->addWidget(_levelLabels[i], 1);
        form->addLayout(choiceRow);
        if (!level) {
            _spaceSubtitle = new QLabel(_form);
            _spaceSubtitle->setObjectName(QStringLiteral("channelNotificationCaption"));
            _spaceSubtitle->setWordWrap(true);
            // Indents the subtitle to start under the level's name: a radio button 16 px wide plus
            // the gap of 6 gives 22.
            _spaceSubtitle->setContentsMargins(radio->sizeHint().width() + kLevelLabelGap, 0, 0, 4);
            form->addWidget(_spaceSubtitle);
        }
        // clicked comes from the user, or from click() in LevelLabel, but not from setChecked(),
        // so refreshForm() can't write a choice back by accident. The level is captured by value
        // because the loop variable ends with each pass.
        connect(radio, &QRadioButton::clicked, this, [this, level] { _choices.selectedLevel = level; });
    }

    form->addWidget(caption(QStringLiteral("ПЕРЕОПРЕДЕЛЕНИЕ"), _form));
    _mentions = new QCheckBox(QStringLiteral("@упоминания всегда уведомляют"), _form);
    connect(_mentions, &QCheckBox::clicked, this, [this](bool on) { _choices.mentionsAlwaysNotify = on; });
    form->addWidget(_mentions);

    form->addWidget(caption(QStringLiteral("БЕЗ ЗВУКА"), _form));
    auto *muteRow = new QHBoxLayout();
    muteRow->addWidget(new QLabel(QStringLiteral("Отключить звук канала"), _form), 1);
    _muteSwitch = new AppSwitch(_form);
    _muteSwitch->setAccessibleName(QStringLiteral("Отключить звук канала"));
    // The form is refreshed at once because the duration list is visible only while the mute is
    // on.
    connect(_muteSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        _choices.muted = on;
        refreshForm();
    });
    muteRow->addWidget(_muteSwitch);
    form->addLayout(muteRow);
    _durations = new QComboBox(_form);
    for (const Duration &duration : kDurations)
        _durations->addItem(QString::fromUtf8(duration.label), duration.seconds);
    // activated is emitted for a pick by the user, even of the entry already shown, and not for
    // setCurrentIndex(). That keeps refreshForm() from setting durationChosen, which would send a
    // running mute again.
    connect(_durations, &QComboBox::activated, this, [this](int index) {
        _choices.muteDurationSeconds = kDurations[std::size_t(index)].seconds;
        _choices.durationChosen = true;
    });
    form->addWidget(_durations);
    form->addSpacing(12);
    _done = new AppButton(QStringLiteral("Готово"), AppButton::Variant::filled, _form);
    _doneSpinner = new ButtonSpinner(_done, ButtonSpinner::Place::label);
    connect(_done, &QPushButton::clicked, this, [this] { launchTask(this, save(), "apply notification choices"); });
    form->addWidget(_done);
    _stack->addWidget(_form);
    column->addWidget(stackHost);

    setStyleSheet(QStringLiteral("#channelNotificationCaption { color: %1; }")
                      .arg(theme.appColors.textSecondary.name(QColor::HexArgb)));
    refreshForm();
}

void ChannelNotificationPopup::opened()
{
    // One load per popup: a second call would overwrite choices the user has already made.
    if (_loadStarted)
        return;
    _loadStarted = true;
    launchTask(this, load(), "load conversation notification settings");
}

QCoro::Task<> ChannelNotificationPopup::load()
{
    QPointer<ChannelNotificationPopup> self(this);
    std::optional<NotificationSettings> settings;
    QCoro::Task<std::optional<NotificationSettings>> fetching
        = _notifications.getSettingsFor(_conversationId, _spaceId);
    settings = co_await std::move(fetching);
    // The user may have closed the popup during the wait; then there is no form left to fill.
    if (!self || !isOpen())
        co_return;
    // Taken from the provider after the wait, so the form starts from the mute as it is now. Its
    // remaining time is not turned into a duration: muteDurationSeconds stays 0 and durationChosen
    // false.
    const std::optional<MuteState> mute = _notifications.getMuteState(_conversationId);
    _settings = settings;
    _loading = false;
    _choices.muted = mute && mute->muted();
    _choices.mentionsAlwaysNotify = !(mute && mute->suppressMentionsWhenMuted());
    _choices.initialLevel = settings ? settings->conversationLevel() : std::nullopt;
    // Starting equal, the two levels differ later only if the user picks another row, and apply()
    // sends a level only when they differ.
    _choices.selectedLevel = _choices.initialLevel;
    refreshForm();
    _stack->setCurrentWidget(_form);
    relayout();
}

QCoro::Task<> ChannelNotificationPopup::save()
{
    // Ends a second click while a save is running, and any save before the settings have arrived,
    // when _choices still holds defaults.
    if (_saving || _loading)
        co_return;
    _saving = true;
    refreshForm();
    QPointer<ChannelNotificationPopup> self(this);
    try {
        // apply() gets its own copies of the ids and choices, so the requests don't depend on the
        // popup staying alive.
        QCoro::Task<> applying = ChannelNotificationChoices::apply(_notifications, _conversationId, _spaceId, _choices);
        co_await std::move(applying);
    } catch (...) {
        // After a failure the popup stays open with its done button enabled again, so the user can
        // retry. The exception goes on to the task's launcher.
        if (self) {
            _saving = false;
            refreshForm();
        }
        throw;
    }
    if (!self)
        co_return;
    done(Accepted);
    _saving = false;
}

// Copies the state into the widgets, one way, and may run at any time after construction. Callers
// change _choices, _loading or _saving first and then call it.
void ChannelNotificationPopup::refreshForm()
{
    _stack->setCurrentIndex(_loading ? 0 : 1);
    _levels[std::size_t(rowOf(_choices.selectedLevel))]->setChecked(true);
    // Without loaded settings the subtitle names allMessages.
    _spaceSubtitle->setText(
        QStringLiteral("Сейчас: ") + levelName(_settings ? _settings->level() : NotificationLevel::allMessages));
    _mentions->setChecked(_choices.mentionsAlwaysNotify);
    _muteSwitch->setChecked(_choices.muted);
    _durations->setVisible(_choices.muted);
    for (std::size_t i = 0; i < kDurations.size(); ++i) {
        // Selects the entry by its seconds: 14400 gives index 2, and the initial 0 gives index 5,
        // the mute without an end.
        if (kDurations[i].seconds == _choices.muteDurationSeconds)
            _durations->setCurrentIndex(int(i));
    }
    _done->setEnabled(!_saving);
    _doneSpinner->setBusy(_saving);
    // Showing or hiding the duration list changes the height the popup needs.
    relayout();
}

QRect ChannelNotificationPopup::placement(const QRect &area) const
{
    // Leaves 16 px free on each side of a narrow area: 300 px gives a width of 268, while 1000 px
    // gives the full 320, placed 340 px from the left. qMax keeps a tiny area from giving a
    // negative width.
    const int width = qMin(kMaxWidth, qMax(0, area.width() - 32));
    // The wrapped labels make the height depend on the width. heightForWidth() returns -1 when the
    // layout has no such dependence, and then the size hint is used.
    const int wanted = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    const int height = qMin(area.height() - 32, wanted);
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void ChannelNotificationPopup::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.components.dialogBackground);
    const qreal radius = theme.components.dialogCornerRadius;
    // The half-pixel inset keeps the 1 px outline inside the widget and sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QRadioButton *ChannelNotificationPopup::levelRow(std::optional<NotificationLevel> level) const
{
    return _levels[std::size_t(rowOf(level))];
}

QLabel *ChannelNotificationPopup::levelLabel(std::optional<NotificationLevel> level) const
{
    return _levelLabels[std::size_t(rowOf(level))];
}

#include "moc_channel_notification_popup.cpp"
