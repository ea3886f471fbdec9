#pragma once

#include <QPointer>
#include <QWidget>

class AppNavigator;
class AuthProvider;
class InviteLinkFlowScreen;
class NetworkImageCache;
class SpaceInviteJoinProvider;

// Wraps the root navigator: lays the joiner's invite flow over everything,
// signed in or not, while a flow is active and not put aside; feeds the
// sign-in state into the flow; pushes the account screens on the navigator
// and shows the flow again when they close; tells the user once a join is done.
class InviteLinkFlowHost : public QWidget
{
    Q_OBJECT
public:
    InviteLinkFlowHost(AppNavigator *navigator, AuthProvider &auth, SpaceInviteJoinProvider &flow,
        NetworkImageCache *images, QWidget *parent = nullptr);

    AppNavigator *navigator() const { return _navigator; }
    InviteLinkFlowScreen *flowScreen() const { return _screen; }
    bool isFlowShown() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncAuthState();
    void onFlowChanged();
    void pushAuthRoute(const QString &route);

    QPointer<AppNavigator> _navigator;
    QPointer<AuthProvider> _auth;
    QPointer<SpaceInviteJoinProvider> _flow;
    InviteLinkFlowScreen *_screen;
    QString _lastAnnouncedJoin;
};
