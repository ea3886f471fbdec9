#pragma once

#include "domain/entities/space.h"
#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_tag.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppButton;
class AppSwitch;
class CustomInviteLinksSection;
class DefaultInviteLinkPanel;
class InviteLinkDialog;
class InvitePeopleDialog;
class LinearProgressBar;
class QLabel;
class QScrollArea;
class QHBoxLayout;
class ShareService;
class SpaceInvitesProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;

// "Приглашения" of a space's member list: invitations by e-mail, the default
// link card, the custom links with their archive and, for those who manage the
// space, the space-wide switch for invite links. Everything shown comes from
// the invitations holder, which the members screen loads; the tab itself loads
// only on "Повторить". Its own state is the switch's early value and the
// archive choice.
class SpaceInviteLinksTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 880;
    static constexpr int kMinSideMargin = 16;
    static constexpr int kWideHeader = 620;
    static constexpr int kTableWidth = 760;

    struct Services
    {
        SpaceTagsProvider &tags;
        SpaceMembersProvider &members;
        // Without it a link has no share action.
        std::shared_ptr<ShareService> share {};
    };

    SpaceInviteLinksTab(
        SpaceInvitesProvider &invites, Space space, bool canManageSpace, Services services, QWidget *parent = nullptr);
    ~SpaceInviteLinksTab() override;

    const Space &space() const { return _space; }
    // A new value of the space; the switch follows it only when the space's own flag changed.
    void setSpace(Space space);
    bool canManageSpace() const { return _canManageSpace; }
    bool allowInviteLinks() const { return _allowInviteLinks; }
    bool showsArchive() const { return _archive; }
    int sideMargin() const;

    QLabel *titleLabel() const { return _title; }
    AppButton *inviteByEmailButton() const { return _inviteByEmail; }
    AppButton *newLinkButton() const;
    bool isHeaderWide() const { return _headerWide; }
    QWidget *allowSetting() const { return _setting; }
    AppSwitch *allowSwitch() const { return _allowSwitch; }
    QLabel *infoBanner() const { return _info; }
    QLabel *actionErrorBanner() const { return _actionError; }
    QLabel *linksErrorBanner() const { return _linksError; }
    QWidget *skeleton() const { return _skeleton; }
    QWidget *loadErrorView() const { return _loadError; }
    AppButton *retryButton() const { return _retry; }
    LinearProgressBar *progressBar() const { return _progress; }
    DefaultInviteLinkPanel *defaultPanel() const { return _defaultPanel; }
    CustomInviteLinksSection *customLinks() const { return _custom; }

    [[nodiscard]] QCoro::Task<> setAllowInviteLinks(bool allow);
    [[nodiscard]] QCoro::Task<> createAndCopyDefaultLink();
    [[nodiscard]] QCoro::Task<> recreateDefaultLink();
    [[nodiscard]] QCoro::Task<> setDefaultLinkEnabled(bool enabled);
    [[nodiscard]] QCoro::Task<> editDefaultSettings();
    [[nodiscard]] QCoro::Task<> confirmRevoke(SpaceInviteLink link);
    void copyUrl(const QString &url, const QString &notice = QStringLiteral("Ссылка скопирована"));
    void shareUrl(const QString &url);
    InvitePeopleDialog *openInvitePeople();
    InviteLinkDialog *openNewLink();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void arrangeHeader();
    void refresh();
    void notice(const QString &fallback);
    QList<SpaceTag> spaceTags() const;
    QCoro::Task<bool> confirm(QString title, QString text, QString yes);

    SpaceInvitesProvider &_invites;
    Space _space;
    bool _canManageSpace;
    Services _services;
    bool _allowInviteLinks = true;
    bool _archive = false;
    bool _headerWide = true;

    QScrollArea *_scroll = nullptr;
    QHBoxLayout *_margins = nullptr;
    QWidget *_column = nullptr;
    QWidget *_header = nullptr;
    QWidget *_headerText = nullptr;
    QWidget *_headerButtons = nullptr;
    QLabel *_title = nullptr;
    AppButton *_inviteByEmail = nullptr;
    QWidget *_setting = nullptr;
    QLabel *_settingIcon = nullptr;
    QLabel *_settingText = nullptr;
    AppSwitch *_allowSwitch = nullptr;
    QLabel *_info = nullptr;
    QLabel *_actionError = nullptr;
    QWidget *_skeleton = nullptr;
    QWidget *_loadError = nullptr;
    QLabel *_loadErrorText = nullptr;
    AppButton *_retry = nullptr;
    QWidget *_content = nullptr;
    LinearProgressBar *_progress = nullptr;
    QLabel *_linksError = nullptr;
    DefaultInviteLinkPanel *_defaultPanel = nullptr;
    CustomInviteLinksSection *_custom = nullptr;
};
