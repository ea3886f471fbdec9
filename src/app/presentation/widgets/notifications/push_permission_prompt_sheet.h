#pragma once

#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

class AppButton;
class NotificationProvider;
class PushTokenService;
class QSettings;

// Asks the user, once, to allow desktop notifications while the desktop has
// not asked yet: a dialog on a wide window, a sheet from the bottom on a
// narrow one. Whether it was shown or put off is kept in the plain
// preferences, so it does not come back after a restart.
class PushPermissionPromptSheet : public ModalPopup
{
    Q_OBJECT
public:
    static inline const QString kShownKey = QStringLiteral("push_permission_prompt_shown");
    static inline const QString kDismissedKey = QStringLiteral("push_permission_prompt_dismissed");
    static constexpr int kDialogFromWidth = 600;
    static constexpr int kDialogMaxWidth = 380;
    static constexpr int kDialogRadius = 12;
    static constexpr int kSheetRadius = 16;
    static constexpr int kIconSize = 40;

    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;
    struct Dependencies
    {
        QPointer<PushTokenService> pushTokens;
        QPointer<NotificationProvider> notifications;
        // The plain preferences; without a factory, the application's default QSettings.
        SettingsFactory settings {};
    };

    // Shows the prompt over `context`'s window when the desktop's permission
    // is undetermined and the prompt was never shown. Returns once it is
    // shown or known not to be; the prompt itself is not awaited.
    [[nodiscard]] static QCoro::Task<> maybeShow(QPointer<QWidget> context, Dependencies deps);

    PushPermissionPromptSheet(Dependencies deps, bool asSheet, QWidget *parent = nullptr);

    bool isSheet() const { return _asSheet; }
    AppButton *enableButton() const { return _enable; }
    AppButton *laterButton() const { return _later; }

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void enable();
    [[nodiscard]] QCoro::Task<> later();

    Dependencies _deps;
    bool _asSheet = false;
    AppButton *_enable = nullptr;
    AppButton *_later = nullptr;
};
