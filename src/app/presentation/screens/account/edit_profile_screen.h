#pragma once

#include "presentation/screens/account/delete_account_flow.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QCoro/QCoroTask>

class AppButton;

// "Профиль": the user's own profile page. For now it holds the danger zone
// alone, so that deleting the account stays reachable.
class EditProfileScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString kDangerHeading = QStringLiteral("Опасная зона");
    static inline const QString kDangerText
        = QStringLiteral("Аккаунт можно восстановить в течение 30 дней после удаления.");
    static inline const QString kDeleteText = QStringLiteral("Удалить аккаунт");

    explicit EditProfileScreen(DeleteAccountFlowDependencies deletion, QWidget *parent = nullptr);

    AppButton *deleteButton() const { return _delete; }
    bool isDeletionFlowOpen() const { return _deletionOpen; }

private:
    QCoro::Task<> openDeleteAccountFlow();

    DeleteAccountFlowDependencies _deletion;
    AppButton *_delete = nullptr;
    bool _deletionOpen = false;
};
