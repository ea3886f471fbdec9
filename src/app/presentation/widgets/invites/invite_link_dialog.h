/*
 * Declares the dialog that makes one custom invite link. Its state is the chosen lifetime, tags,
 * error and made link, and private refresh() carries that state to the widgets. The work runs in
 * create(), which the create button starts and which other code can await directly. The accessors
 * hand out the dialog's own widgets, which stay its property.
 */
#pragma once

#include "domain/entities/space_invite_link.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <optional>

class AppChip;
class AppSwitch;
class AppTextField;
class ErrorMessageBanner;
class QLabel;
class QStackedWidget;
class ShareService;
class SpaceInvitesProvider;
class SpaceTagsProvider;
class Spinner;

// "Новая ссылка": a custom invite link with its lifetime, approval, use
// limit and tags. Once made, its address is copied and the dialog shows it
// for sharing instead of the form, for the rest of its life.
class InviteLinkDialog : public AppDialog
{
    Q_OBJECT
public:
    // Limits the page width and, with padding added, the dialog width in placement().
    static constexpr int kMaxBodyWidth = 560;
    static constexpr int kMaxLabelLength = 64;
    // In minutes: 7 * 24 * 60. It must equal one of the preset lifetimes, or no chip would be
    // checked at the start.
    static constexpr int kDefaultLifetime = 10080;

    InviteLinkDialog(SpaceInvitesProvider &invites, SpaceTagsProvider &tags, ShareService *share, QString spaceId,
        QWidget *parent = nullptr);

    AppTextField *labelField() const { return _label; }
    // "1 день", "7 дней", "30 дней", "Без срока", "Свой срок".
    QList<AppChip *> lifetimeChips() const { return _lifetimeChips; }
    AppTextField *ownLifetimeField() const { return _ownLifetime; }
    AppSwitch *approvalSwitch() const { return _approval; }
    AppSwitch *limitSwitch() const { return _limit; }
    AppTextField *limitField() const { return _limitField; }
    QList<AppChip *> tagChips() const { return _tagChips; }
    ErrorMessageBanner *errorBanner() const { return _banner; }
    AppButton *createButton() const { return _create; }
    AppButton *closeButton() const { return _close; }
    AppButton *shareButton() const { return _shareButton; }
    AppButton *copyButton() const { return _copyButton; }
    // Empty until create() succeeds, then set for good.
    const std::optional<GenerateSpaceInviteLinkResult> &generated() const { return _generated; }
    QLabel *addressLabel() const { return _address; }
    bool isBusy() const;

    // The task must be awaited or launched, not dropped. It returns at once if a request is
    // running or a link was already made.
    [[nodiscard]] QCoro::Task<> create();

protected:
    QRect placement(const QRect &area) const override;

private:
    void chooseLifetime(int index);
    void refresh();
    void copyAddress();
    // Gives -1 when the text is not a number.
    static int readNumber(const QString &text);

    SpaceInvitesProvider &_invites;
    SpaceTagsProvider &_tags;
    // May be null; checked before each use.
    ShareService *_share = nullptr;
    QString _spaceId;
    // Minutes of the last preset chosen; ignored while _ownLifetimeMode is on.
    int _lifetime = kDefaultLifetime;
    bool _ownLifetimeMode = false;
    QStringList _chosenTags;
    // Covers this dialog's own request only; isBusy() adds the provider's state.
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<GenerateSpaceInviteLinkResult> _generated;

    QStackedWidget *_pages = nullptr;
    AppTextField *_label = nullptr;
    QList<AppChip *> _lifetimeChips;
    AppTextField *_ownLifetime = nullptr;
    AppSwitch *_approval = nullptr;
    AppSwitch *_limit = nullptr;
    AppTextField *_limitField = nullptr;
    QList<AppChip *> _tagChips;
    ErrorMessageBanner *_banner = nullptr;
    AppButton *_create = nullptr;
    Spinner *_progress = nullptr;
    AppButton *_close = nullptr;
    QLabel *_address = nullptr;
    AppButton *_shareButton = nullptr;
    AppButton *_copyButton = nullptr;
};
