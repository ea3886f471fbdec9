#pragma once

#include "presentation/screens/account/delete_account_flow.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class AppButton;
class ButtonSpinner;
class AvatarCropArea;
class ImagePicker;
class NetworkImageCache;
class ProfileProvider;
class QLabel;
class QLineEdit;
class QListWidget;

// "Выберите часовой пояс": the accepted zones with a search over them; the
// zone given at opening is ticked. A tap reports the zone and closes it. The
// user drags its top edge between 40 and 95 % of the window's height.
class TimezonePickerSheet : public DraggableSheet
{
    Q_OBJECT
public:
    static constexpr qreal kOpenShare = 0.7;
    static constexpr qreal kLeastShare = 0.4;
    static constexpr qreal kGreatestShare = 0.95;

    explicit TimezonePickerSheet(const QString &current, QWidget *parent = nullptr);

    QLineEdit *search() const { return _search; }
    QListWidget *list() const { return _list; }
    // The shown names in order.
    QStringList shownNames() const;
    // Filters the whole list again: names whose lower case holds the text's.
    void filter(const QString &text);

signals:
    void zonePicked(const QString &zone);

private:
    QString _current;
    QLineEdit *_search = nullptr;
    QListWidget *_list = nullptr;
};

// "Редактирование профиля": the avatar with its crop view, the read-only
// user name and e-mail, first and last name, the time zone, the error banner,
// the save button and the danger zone. The page owns its ProfileProvider.
class EditProfileScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString kDangerHeading = QStringLiteral("Опасная зона");
    static inline const QString kDangerText
        = QStringLiteral("Аккаунт можно восстановить в течение 30 дней после удаления.");
    static inline const QString kDeleteText = QStringLiteral("Удалить аккаунт");
    static inline const QString kSaveText = QStringLiteral("Сохранить профиль");
    static inline const QString kSavedNotice = QStringLiteral("Профиль обновлён");
    static constexpr int kMaxNameLength = 100;
    static constexpr int kAvatarSize = 96;
    static constexpr qint64 kSavedNoticeMs = 2000;

    // What the profile form above the danger zone reads and writes with; the
    // page takes the holder over.
    struct ProfileDependencies
    {
        std::unique_ptr<ProfileProvider> holder;
        std::shared_ptr<ImagePicker> picker {};
        QPointer<NetworkImageCache> images {};
    };

    EditProfileScreen(DeleteAccountFlowDependencies deletion, ProfileDependencies profile, QWidget *parent = nullptr);
    ~EditProfileScreen() override;

    AppButton *deleteButton() const { return _delete; }
    bool isDeletionFlowOpen() const { return _deletionOpen; }

    ProfileProvider *provider() const { return _provider.get(); }
    QLineEdit *firstName() const { return _firstName; }
    QLineEdit *lastName() const { return _lastName; }
    QLineEdit *timeZone() const { return _timeZone; }
    QLineEdit *username() const { return _username; }
    QLineEdit *email() const { return _email; }
    QLabel *firstNameError() const { return _firstError; }
    QLabel *lastNameError() const { return _lastError; }
    QLabel *errorBanner() const { return _bannerText; }
    AppButton *saveButton() const { return _save; }
    ButtonSpinner *saveSpinner() const { return _saveSpinner; }
    AvatarCropArea *avatarArea() const { return _avatarArea; }
    QWidget *avatarButton() const;

    bool hasChanges() const;
    // Picks a time zone the way a tap in the sheet does.
    void chooseTimeZone(const QString &zone);
    TimezonePickerSheet *openTimeZoneSheet();
    // The save button's action.
    void save();
    // The avatar's action: pick, then crop.
    void pickAvatar();

private:
    class AvatarButton;
    QCoro::Task<> openDeleteAccountFlow();
    QCoro::Task<> runSave(QString first, QString last, QString zone);
    QCoro::Task<> runFirstLoad();
    void fillForm(bool onlyUntouched);
    void refresh();
    bool eventFilter(QObject *watched, QEvent *event) override;

    DeleteAccountFlowDependencies _deletion;
    ProfileDependencies _deps;
    std::unique_ptr<ProfileProvider> _provider;
    AppButton *_delete = nullptr;
    bool _deletionOpen = false;

    AvatarCropArea *_avatarArea = nullptr;
    AvatarButton *_avatarButton = nullptr;
    QLineEdit *_username = nullptr;
    QLineEdit *_email = nullptr;
    QLineEdit *_firstName = nullptr;
    QLineEdit *_lastName = nullptr;
    QLineEdit *_timeZone = nullptr;
    QLabel *_firstCounter = nullptr;
    QLabel *_lastCounter = nullptr;
    QLabel *_firstError = nullptr;
    QLabel *_lastError = nullptr;
    QLabel *_zoneError = nullptr;
    QWidget *_banner = nullptr;
    QLabel *_bannerText = nullptr;
    AppButton *_save = nullptr;
    ButtonSpinner *_saveSpinner = nullptr;
    QWidget *_form = nullptr;
    QWidget *_loadingIndicator = nullptr;
    bool _filled = false;
    bool _firstTouched = false;
    bool _lastTouched = false;
    bool _zoneTouched = false;
};
