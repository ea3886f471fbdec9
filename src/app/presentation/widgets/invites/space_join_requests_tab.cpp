#include "presentation/widgets/invites/space_join_requests_tab.h"

#include "presentation/providers/space_invites_provider.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

SpaceJoinRequestsTab::SpaceJoinRequestsTab(SpaceInvitesProvider *invites, QString spaceId, QWidget *parent)
    : QWidget(parent)
    , _invites(invites)
    , _spaceId(std::move(spaceId))
    , _title(new QLabel(QStringLiteral("Заявки"), this))
{
    setObjectName(QStringLiteral("spaceJoinRequestsTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    layout->addWidget(_title);
    layout->addStretch(1);
}
