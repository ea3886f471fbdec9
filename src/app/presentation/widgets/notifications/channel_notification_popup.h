#pragma once

#include "domain/entities/notification_settings.h"
#include "presentation/widgets/notifications/channel_notification_choices.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <array>

class AppButton;
class AppSwitch;
class ButtonSpinner;
class NotificationProvider;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QStackedLayout;

// The conversation's notification choices, opened by its bell: the level (or
// the space's), whether mentions always notify, and a mute with its duration.
// It loads the conversation's settings first; "Готово" sends what changed and
// closes. Its caller gets no result.
class ChannelNotificationPopup : public ModalPopup
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 320;
    static constexpr int kLoadingHeight = 100;

    struct Duration
    {
        const char *label;
        qint64 seconds;
    };
    // In the order the list offers them; the last one mutes until turned back on.
    static constexpr std::array<Duration, 6> kDurations { { { "15 минут", 900 }, { "1 час", 3600 }, { "4 часа", 14400 },
        { "8 часов", 28800 }, { "24 часа", 86400 }, { "Пока не включу обратно", 0 } } };

    static QString levelName(NotificationLevel level);

    ChannelNotificationPopup(NotificationProvider &notifications, QString conversationId, QString spaceId,
        QString conversationName, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    const ChannelNotificationChoices &choices() const { return _choices; }

    // The radio rows: the space's settings first, then the three levels.
    QRadioButton *levelRow(std::optional<NotificationLevel> level) const;
    // The name beside a radio button; it wraps within the popup.
    QLabel *levelLabel(std::optional<NotificationLevel> level) const;
    QLabel *spaceLevelSubtitle() const { return _spaceSubtitle; }
    QCheckBox *mentionsCheck() const { return _mentions; }
    AppSwitch *muteSwitch() const { return _muteSwitch; }
    QComboBox *durationList() const { return _durations; }
    AppButton *doneButton() const { return _done; }
    QAbstractButton *closeButton() const { return _close; }

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;
    void opened() override;

private:
    [[nodiscard]] QCoro::Task<> load();
    [[nodiscard]] QCoro::Task<> save();
    void showForm();
    void refreshForm();

    NotificationProvider &_notifications;
    QString _conversationId;
    QString _spaceId;
    std::optional<NotificationSettings> _settings;
    ChannelNotificationChoices _choices;
    bool _loading = true;
    bool _saving = false;
    bool _loadStarted = false;

    QStackedLayout *_stack = nullptr;
    QWidget *_form = nullptr;
    std::array<QRadioButton *, 4> _levels {};
    std::array<QLabel *, 4> _levelLabels {};
    QLabel *_spaceSubtitle = nullptr;
    QCheckBox *_mentions = nullptr;
    AppSwitch *_muteSwitch = nullptr;
    QComboBox *_durations = nullptr;
    AppButton *_done = nullptr;
    ButtonSpinner *_doneSpinner = nullptr;
    QAbstractButton *_close = nullptr;
};
