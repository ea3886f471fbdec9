#pragma once

#include "presentation/widgets/common/app_bar_page.h"

// The reaction presets of a space. Only its title for now.
class ReactionPresetsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = QStringLiteral("/reaction-presets");

    explicit ReactionPresetsScreen(QString spaceId, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }

private:
    QString _spaceId;
};
