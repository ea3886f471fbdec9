#pragma once

#include "domain/entities/space.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class SpaceInvitesProvider;

// The invitations tab of a space's member list. For now it names itself; the
// default link, custom links and archive come with the invitation screens.
class SpaceInviteLinksTab : public QWidget
{
    Q_OBJECT
public:
    SpaceInviteLinksTab(SpaceInvitesProvider *invites, Space space, bool canManageSpace, QWidget *parent = nullptr);

    const Space &space() const { return _space; }
    bool canManageSpace() const { return _canManageSpace; }
    QLabel *titleLabel() const { return _title; }

private:
    QPointer<SpaceInvitesProvider> _invites;
    Space _space;
    bool _canManageSpace;
    QLabel *_title = nullptr;
};
