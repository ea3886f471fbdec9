#pragma once

#include "presentation/widgets/calls/call_banner.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CallOverview;
class Clock;
class Timer;

// The main screen's call banner slot, under the held call's banner: the
// user's call when its conversation is not the one on screen (or the window
// is narrow, where the pane shows no banner), else, in a narrow window, a
// room running in the conversation on screen. A new room, status or
// conversation replaces the banner, growing and shrinking from the top.
class MainScreenCallBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 300;

    struct Sources
    {
        CallOverview &calls;
        // The banner itself, a call view; must be given.
        CallBannerFactory banner;
        Clock &clock;
    };

    explicit MainScreenCallBanner(Sources sources, QWidget *parent = nullptr);

    // The conversation the main screen remembers as selected, and the narrow flag.
    void setContext(std::optional<QString> rememberedConversationId, bool narrow);

    CallBanner *banner() const { return _banner; }
    // "banner_" + room + "_" + status + "_" + conversation; empty when the slot is empty.
    const QString &key() const { return _key; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void animateTo(int target);
    void step();
    void placeBanners();

    Sources _s;
    std::optional<QString> _remembered;
    bool _narrow = false;
    QString _key;
    CallBanner *_banner = nullptr;
    QPointer<CallBanner> _leaving;
    Timer *_timer = nullptr;
    qint64 _startedAt = 0;
    int _from = 0;
    int _to = 0;
    int _height = 0;
};
