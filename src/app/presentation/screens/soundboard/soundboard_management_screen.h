#pragma once

#include "presentation/widgets/common/app_bar_page.h"

// The custom call sounds of a space. Only its title for now.
class SoundboardManagementScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = QStringLiteral("/soundboard-management");

    explicit SoundboardManagementScreen(QString spaceId, bool canManage, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    bool canManage() const { return _canManage; }

private:
    QString _spaceId;
    bool _canManage = false;
};
