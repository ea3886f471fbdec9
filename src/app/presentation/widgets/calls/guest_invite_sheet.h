#pragma once

#include "domain/entities/rtc_room.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppButton;
class QAbstractButton;
class AppChip;
class AppTextField;
class ElidedLabel;
class GuestInviteProvider;
class ModalPopup;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class SpacesProvider;
class Spinner;
class Timer;

// One link of the room: status dot and a one-line summary; an active link
// has copy and a menu with "Только ссылку" and "Отозвать", any other is
// dimmed and has no actions.
class GuestInviteLinkRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal kInactiveOpacity = 0.5;

    GuestInviteLinkRow(GuestInviteLinkEntity link, bool revoking, QWidget *parent = nullptr);

    const GuestInviteLinkEntity &link() const { return _link; }
    bool isActive() const;
    // A link that is not active is drawn at half opacity.
    bool isDimmed() const;
    QColor textColor() const;
    ElidedLabel *textLabel() const { return _text; }
    QToolButton *copyButton() const { return _copy; }
    QToolButton *menuButton() const { return _menuButton; }
    Spinner *revokeProgress() const { return _revokeProgress; }
    // The menu the menu button opens (made anew each time).
    QMenu *makeMenu();

signals:
    void copyInvitation(const GuestInviteLinkEntity &link);
    void copyAddress(const GuestInviteLinkEntity &link);
    void revoke(const GuestInviteLinkEntity &link);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GuestInviteLinkEntity _link;
    bool _revoking = false;
    ElidedLabel *_text = nullptr;
    QToolButton *_copy = nullptr;
    QToolButton *_menuButton = nullptr;
    Spinner *_revokeProgress = nullptr;
};

// The guest links of one room: a form that makes a link (lifetime, use
// limit, label and the guest's permissions), the made link with its copy
// actions, and the room's links. Requests and data are the holder's.
class GuestInviteContent : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    static constexpr qreal kMaxHeightFraction = 0.85;
    static constexpr int kMaxLabelLength = 50;
    static constexpr qint64 kFadeMs = 200;
    static constexpr qint64 kCopyNoticeMs = 2000;
    static constexpr int kAddressLines = 2;
    static constexpr int kAddressInset = 2 * 20 + 2 * 12;

    GuestInviteContent(GuestInviteProvider &invites, SpacesProvider &spaces, QString roomId, QWidget *parent = nullptr);

    // The choices.
    int lifetimeMinutes() const { return _ttlMinutes; }
    int maxUses() const { return _maxUses; }
    bool isAdvancedExpanded() const { return _advancedExpanded; }
    bool isLinksExpanded() const { return _linksExpanded; }
    const std::optional<GuestInviteLinkEntity> &createdLink() const { return _created; }

    // What is on screen.
    Spinner *progress() const { return _progress; }
    QLabel *errorLabel() const { return _error; }
    QWidget *form() const { return _form; }
    AppTextField *labelField() const { return _label; }
    QAbstractButton *advancedToggle() const { return _advancedToggle; }
    QLabel *summaryLabel() const { return _summary; }
    QWidget *advancedSection() const { return _advanced; }
    QList<AppChip *> lifetimeChips() const { return _lifetimeChips; }
    QList<AppChip *> usesChips() const { return _usesChips; }
    // "Аудио", "Видео", "Экран", "Чат".
    QList<AppChip *> permissionChips() const { return _permissionChips; }
    AppButton *createButton() const { return _create; }
    QWidget *successPanel() const { return _success; }
    QLabel *createdAddressLabel() const { return _createdAddress; }
    AppButton *copyCreatedButton() const { return _copyCreated; }
    QToolButton *copyCreatedAddressButton() const { return _copyCreatedAddress; }
    AppButton *createAnotherButton() const { return _createAnother; }
    QWidget *linksSection() const { return _linksSection; }
    QAbstractButton *linksToggle() const { return _linksToggle; }
    QWidget *linksList() const { return _linksList; }
    QList<GuestInviteLinkRow *> rows() const { return _rows; }

    // "Создать ссылку": the link with the current choices.
    [[nodiscard]] QCoro::Task<> create();
    void copyInvitation(const GuestInviteLinkEntity &link);
    void copyAddress(const GuestInviteLinkEntity &link);

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideAddress();
    void buildForm();
    void buildSuccess();
    void refresh();
    void refreshChoices();
    void refreshColors();
    void rebuildRows();
    void setAdvancedExpanded(bool expanded);
    void setLinksExpanded(bool expanded);
    // Shows or hides `section` with a cross-fade over kFadeMs on the process clock.
    void fade(QWidget *section, bool show);

    GuestInviteProvider &_invites;
    SpacesProvider &_spaces;
    QString _roomId;
    int _ttlMinutes = 43200;
    int _maxUses = 100;
    bool _canAudio = true;
    bool _canVideo = true;
    bool _canScreenShare = true;
    bool _canChat = true;
    bool _advancedExpanded = false;
    bool _linksExpanded = true;
    std::optional<GuestInviteLinkEntity> _created;

    QLabel *_title = nullptr;
    Spinner *_progress = nullptr;
    QLabel *_error = nullptr;
    QWidget *_form = nullptr;
    AppTextField *_label = nullptr;
    QAbstractButton *_advancedToggle = nullptr;
    QLabel *_advancedChevron = nullptr;
    QLabel *_summary = nullptr;
    QWidget *_advanced = nullptr;
    QList<QLabel *> _headings;
    QList<AppChip *> _lifetimeChips;
    QList<AppChip *> _usesChips;
    QList<AppChip *> _permissionChips;
    AppButton *_create = nullptr;
    Spinner *_createProgress = nullptr;
    QWidget *_success = nullptr;
    QWidget *_createdCard = nullptr;
    ElidedLabel *_createdLabel = nullptr;
    QLabel *_createdAddress = nullptr;
    AppButton *_copyCreated = nullptr;
    QToolButton *_copyCreatedAddress = nullptr;
    AppButton *_createAnother = nullptr;
    QWidget *_linksSection = nullptr;
    QAbstractButton *_linksToggle = nullptr;
    QLabel *_linksTitle = nullptr;
    QLabel *_linksChevron = nullptr;
    QWidget *_linksList = nullptr;
    QVBoxLayout *_rowsLayout = nullptr;
    QList<GuestInviteLinkRow *> _rows;
};

// Opens the guest links of the room over the window of `context`; the sheet
// and the view behind it share the one holder. `spaces` names the current
// space in the invitation text.
ModalPopup *showGuestInviteSheet(
    QWidget *context, GuestInviteProvider &invites, SpacesProvider &spaces, const QString &roomId);
