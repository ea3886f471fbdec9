#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class SpaceInvitesProvider;

// The join-requests tab of a space's member list. For now it names itself;
// reviewing the requests comes with the invitation screens.
class SpaceJoinRequestsTab : public QWidget
{
    Q_OBJECT
public:
    SpaceJoinRequestsTab(SpaceInvitesProvider *invites, QString spaceId, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    QLabel *titleLabel() const { return _title; }

private:
    QPointer<SpaceInvitesProvider> _invites;
    QString _spaceId;
    QLabel *_title = nullptr;
};
