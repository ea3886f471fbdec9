#pragma once

#include "core/events/change_batcher.h"
#include "core/time/clock.h"
#include "domain/entities/space.h"
#include "presentation/widgets/spaces/space_selector_menu.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppDialog;
class CrossSpaceActivityProvider;
class ElidedLabel;
class MuteIndicator;
class NetworkImageCache;
class NotificationProvider;
class SpaceAvatar;
class SpaceBadgesView;
class SpaceTagsProvider;
class SpacesProvider;

// The space switcher atop the side column: the current space with its mute
// state and the mentions waiting in the other spaces, and a menu of every
// space with its activity, the current space's pages, its notification mute
// and creating a space. It follows the spaces, their activity and the mutes,
// and redraws once per turn of the loop however many of them change.
class SpaceSelector : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    static constexpr int kAvatarSize = 22;
    static constexpr int kArrowSize = 20;
    static constexpr int kTooltipDelayMs = 500;
    static constexpr int kOpenAnimationMs = 150;
    static constexpr qreal kOpenBackgroundOpacity = 0.4;

    struct MuteDuration
    {
        QString label;
        qint64 seconds;
    };
    // The mute durations offered, 0 meaning until turned back on.
    static const QList<MuteDuration> &muteDurations();
    static inline const QString muteDialogTitle = QStringLiteral("Отключить уведомления на...");
    static inline const QString createSpaceText = QStringLiteral("Создать пространство");
    static inline const QString noSpaceText = QStringLiteral("Выберите пространство");

    struct Dependencies
    {
        SpacesProvider &spaces;
        CrossSpaceActivityProvider &activity;
        NotificationProvider &notifications;
        NetworkImageCache &images;
        // The user's permissions in the current space decide which pages are offered.
        SpaceTagsProvider &tags;
        // The pages it opens; a switcher built without them (a bench) opens nothing.
        // The settings page of a space ("Настройки").
        std::function<QWidget *(const Space &space)> settingsPage {};
        // The members page of a space ("Теги и права").
        std::function<QWidget *(const Space &space)> membersPage {};
    };

    explicit SpaceSelector(Dependencies deps, QWidget *parent = nullptr);
    ~SpaceSelector() override;

    // Without any space the switcher is only the "Создать пространство" row.
    bool isCreateRowShown() const;
    QString shownName() const;
    SpaceAvatar *avatar() const { return _avatar; }
    MuteIndicator *muteIndicator() const { return _mute; }
    SpaceBadgesView *mentionBadge() const { return _mentions; }
    bool isArrowUp() const { return _arrowUp; }
    // The current space's name, shown after hovering for half a second.
    QString tooltipText() const;

    bool isMenuOpen() const { return _menuOpen; }
    SpaceSelectorMenu *menu() const { return _menu; }
    // The menu's entries as they are now (also while it is closed).
    QList<SpaceMenuEntry> buildMenuEntries() const;

    void openMenu();
    // What choosing the entry with `value` does (the menu is closed first).
    void chooseEntry(const QString &value);

    // Asks for a duration, then mutes the current space; nothing when dismissed.
    [[nodiscard]] QCoro::Task<> muteCurrentSpace();
    // The dialog asking for the mute duration while it is open.
    AppDialog *muteDialog() const;

    // The menu's entries were rebuilt this many times (diagnostics).
    int menuRebuilds() const { return _menuRebuilds; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rebuild();
    void setMenuOpen(bool open);
    void push(QWidget *page);
    void pushNamed(const QString &route);
    void showTooltip();
    bool isMuted(const QString &spaceId) const;
    bool mayManageIntegrations(const QString &spaceId) const;
    qreal backgroundOpacity() const;
    void onFadeFrame();

    Dependencies _deps;
    ChangeBatcher _changes;

    QWidget *_button = nullptr;
    SpaceAvatar *_avatar = nullptr;
    ElidedLabel *_name = nullptr;
    MuteIndicator *_mute = nullptr;
    SpaceBadgesView *_mentions = nullptr;
    QWidget *_arrow = nullptr;
    SpaceSelectorMenu *_menu = nullptr;
    QPointer<AppDialog> _muteDialog;
    Timer _tooltipTimer;
    // The open-menu background fades over kOpenAnimationMs on the process clock.
    Timer _fadeTimer;
    qreal _fadeFrom = 0;
    qreal _fadeTo = 0;
    qint64 _fadeStartMs = 0;

    bool _menuOpen = false;
    bool _arrowUp = false;
    bool _hasSpaces = false;
    int _menuRebuilds = 0;
};
