#include "presentation/widgets/invites/space_invite_links_tab.h"

#include "presentation/providers/space_invites_provider.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

SpaceInviteLinksTab::SpaceInviteLinksTab(
    SpaceInvitesProvider *invites, Space space, bool canManageSpace, QWidget *parent)
    : QWidget(parent)
    , _invites(invites)
    , _space(std::move(space))
    , _canManageSpace(canManageSpace)
    , _title(new QLabel(QStringLiteral("Приглашения"), this))
{
    setObjectName(QStringLiteral("spaceInviteLinksTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    layout->addWidget(_title);
    layout->addStretch(1);
}
