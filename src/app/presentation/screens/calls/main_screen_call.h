#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/rtc_call_state.h"
#include "presentation/navigation/app_navigation_state.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class RtcProvider;

// When the call screen lies over the main screen: it opens on a ringing call
// that connects and on the call banner's request, and goes when the call ends
// without an error. Voice channels never open it.
class MainScreenCallMixin : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QWidget *screen = nullptr;
        RtcProvider &rtc;
        EventBus &bus;
        std::function<QWidget *()> callScreen;
        std::function<bool()> isShown;
    };

    explicit MainScreenCallMixin(Host host, QObject *parent = nullptr);
    ~MainScreenCallMixin() override;

    // Follows the call state holder and the open requests (after the first frame).
    void initCallHandling();
    void disposeCallHandling();
    void onCallChanged();
    void handleOpenCallScreenEvent();
    void openCallScreen(const std::optional<QString> &roomId);

    const AppNavigationState &navigationState() const { return _navigation; }
    QWidget *callScreenPage() const { return _callPage; }

private:
    bool shown() const;

    Host _host;
    std::optional<RtcCallStatus> _lastStatus;
    AppNavigationState _navigation;
    EventSubscription _openSubscription;
    QMetaObject::Connection _listener;
    QPointer<QWidget> _callPage;
};
