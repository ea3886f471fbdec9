#pragma once

#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_tag.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QFrame>
#include <QStringList>

#include <optional>

class AppButton;
class AppSwitch;
class ElidedLabel;
class MenuButtonSpinner;
class QAction;
class QLabel;
class QStackedWidget;
class QToolButton;
class SegmentedControl;
class SoftPill;
class Spinner;

// The card of the space's default link: an offer to create and copy it when
// there is none, else its status, address, copy and share, the entry switch,
// recreation and its rules. It only shows what it is given and asks through
// its signals; the tab runs the operations.
class DefaultInviteLinkPanel : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWideRow = 560;

    struct View
    {
        std::optional<SpaceInviteLink> link;
        bool allowed = true;
        bool isGenerating = false;
        bool isRecreating = false;
        bool isUpdating = false;
    };

    explicit DefaultInviteLinkPanel(QWidget *parent = nullptr);
    void setView(View view);
    const View &view() const { return _view; }

    AppButton *createButton() const { return _create; }
    AppButton *copyButton() const { return _copy; }
    QToolButton *menuButton() const { return _menu; }
    // The small spinner over the menu button while the link is recreated.
    MenuButtonSpinner *menuSpinner() const { return _menuSpinner; }
    QAction *shareAction() const { return _share; }
    QAction *recreateAction() const { return _recreate; }
    AppSwitch *enabledSwitch() const { return _enabled; }
    AppButton *editButton() const { return _edit; }
    QLabel *addressLabel() const;
    QLabel *enabledLine() const { return _enabledLine; }
    QLabel *rulesLine() const { return _rules; }
    bool isWide() const { return _wide; }

signals:
    void createAndCopyRequested();
    void copyRequested(const QString &url);
    void shareRequested(const QString &url);
    void recreateRequested();
    void enabledChangeRequested(bool enabled);
    void editRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    View _view;
    bool _wide = true;
    QStackedWidget *_states = nullptr;
    QWidget *_emptyState = nullptr;
    QWidget *_emptyText = nullptr;
    AppButton *_create = nullptr;
    Spinner *_createProgress = nullptr;
    QWidget *_loadedState = nullptr;
    QLabel *_loadedTitle = nullptr;
    QLabel *_loadedText = nullptr;
    QFrame *_divider = nullptr;
    SoftPill *_status = nullptr;
    QFrame *_addressBox = nullptr;
    ElidedLabel *_address = nullptr;
    QToolButton *_menu = nullptr;
    MenuButtonSpinner *_menuSpinner = nullptr;
    QAction *_share = nullptr;
    QAction *_recreate = nullptr;
    AppButton *_copy = nullptr;
    QWidget *_enabledText = nullptr;
    QLabel *_enabledLine = nullptr;
    AppSwitch *_enabled = nullptr;
    QWidget *_rulesText = nullptr;
    QLabel *_rules = nullptr;
    AppButton *_edit = nullptr;
};

// "Настройки основной ссылки": the entry mode and the tags new members get.
// The chosen tag ids keep their order: the link's own first, then those added.
class DefaultLinkSettingsDialog : public AppDialog
{
    Q_OBJECT
public:
    struct Result
    {
        bool requireApproval = true;
        QStringList tagIds;
    };

    DefaultLinkSettingsDialog(const SpaceInviteLink &link, const QList<SpaceTag> &tags, QWidget *parent = nullptr);

    Result current() const { return _result; }
    SegmentedControl *modeControl() const { return _mode; }
    QLabel *modeHint() const { return _modeHint; }
    QList<QAbstractButton *> tagChips() const { return _chips; }
    AppButton *saveButton() const { return _save; }

signals:
    void saved(DefaultLinkSettingsDialog::Result result);

private:
    void refreshHint();

    Result _result;
    SegmentedControl *_mode = nullptr;
    QLabel *_modeHint = nullptr;
    QList<QAbstractButton *> _chips;
    AppButton *_save = nullptr;
};
