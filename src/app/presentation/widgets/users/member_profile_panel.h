#pragma once

#include "domain/entities/member_profile_data.h"
#include "domain/entities/space_tag.h"
#include "presentation/widgets/common/side_panel_header.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class LinearProgressBar;
class NetworkImageCache;
class PresenceProvider;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SpaceTagsProvider;
class UserAvatarWithStatus;

// One person's profile beside the conversation pane or in a sheet: avatar
// with the online dot, names, presence, role and tags, local time, join date,
// and the buttons to write or call; a deleted account gets a short notice.
class MemberProfilePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = SidePanelHeader::kHeight;
    static constexpr int kAvatarSize = 96;
    static constexpr QRgb kAccent = 0xFF2BA9B3;
    static constexpr QRgb kOwnerColor = 0xFFFAA61A;
    static constexpr QRgb kOnlineColor = 0xFF43B581;
    static inline const QString kTitle = QStringLiteral("Профиль");
    static inline const QString kWriteText = QStringLiteral("Написать");
    static inline const QString kCallText = QStringLiteral("Позвонить");
    static inline const QString kDeletedTitle = QStringLiteral("Удалённый аккаунт");
    static inline const QString kDeletedText = QStringLiteral("Этот аккаунт был удалён");

    // The holders the panel reads.
    struct Dependencies
    {
        PresenceProvider &presence;
        SpaceTagsProvider &tags;
        NetworkImageCache &images;
    };

    // A missing write or call action hides its button.
    struct Actions
    {
        std::function<void()> onClose;
        std::function<void()> onWrite;
        std::function<void()> onCall;
    };

    MemberProfilePanel(
        Dependencies deps, MemberProfileData profile, bool loading, Actions actions, QWidget *parent = nullptr);

    // A sheet that follows the profile holder shows its newest state here.
    void setProfile(MemberProfileData profile, bool loading);
    void setActions(Actions actions);
    const MemberProfileData &profile() const { return _profile; }

    // "owner" when any tag has that system key, else "admin" likewise; with
    // no tags the profile's role.
    static std::optional<QString> roleKey(const QList<SpaceTag> &userTags, const std::optional<QString> &role);
    static QString roleLabel(const QString &key);
    // Hour and minute in `zone` at `now`; the zone's own text when unknown.
    static QString localTimeText(const QString &zone, const QDateTime &now);
    // The join date as a Russian medium date ("7 мар. 2024 г.").
    static QString joinDateText(const QDateTime &joinedAt);

    // What is on screen, for the main screen and the tests.
    bool isLoadingShown() const;
    bool isShowingDeletedNotice() const { return _profile.isDeleted; }
    QString roleBadgeText() const;
    // The information rows as "label: value".
    QStringList infoRows() const;
    QStringList tagNames() const;
    bool hasTagsBlock() const;
    AppButton *writeButton() const { return _write; }
    AppButton *callButton() const { return _call; }
    QToolButton *closeButton() const { return _close; }
    UserAvatarWithStatus *avatar() const { return _avatar; }
    // The deleted account's neutral avatar, while the notice shows.
    UserAvatarWithStatus *deletedAvatar() const { return _deletedAvatar; }
    QLabel *presenceLine() const { return _presenceLine; }

    // Opens the picture full screen over the window of `anchor`.
    static void showAvatarFullScreen(QWidget *anchor, NetworkImageCache *images, const QString &imageUrl);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void buildBody(QVBoxLayout *column);
    void buildDeletedNotice(QVBoxLayout *column);
    void refreshPresence();

    Dependencies _deps;
    MemberProfileData _profile;
    bool _loading = false;
    Actions _actions;

    QToolButton *_close = nullptr;
    LinearProgressBar *_progress = nullptr;
    QScrollArea *_scroll = nullptr;
    UserAvatarWithStatus *_avatar = nullptr;
    UserAvatarWithStatus *_deletedAvatar = nullptr;
    QLabel *_presenceLine = nullptr;
    QLabel *_roleBadge = nullptr;
    QWidget *_tagsBlock = nullptr;
    QWidget *_infoBlock = nullptr;
    AppButton *_write = nullptr;
    AppButton *_call = nullptr;
};
