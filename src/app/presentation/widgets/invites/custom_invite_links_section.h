#pragma once

#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_tag.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

class AppButton;
class ElidedLabel;
class MenuButtonSpinner;
class QAction;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SegmentedControl;
class SoftPill;

// One custom link: as a table row (name with status and activity, mode,
// uses, expiry, tags, actions) or stacked for a narrow tab.
class InviteLinkRow : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kTableTags = 3;
    static constexpr int kStackedTags = 4;
    static constexpr int kActionsWidth = 72;

    struct View
    {
        SpaceInviteLink link;
        bool revoking = false;
        bool table = true;
        bool first = false;
        // The link's tags in its order; none for a tag that is not known.
        QList<std::optional<SpaceTag>> tags;
        bool operator==(const View &other) const;
    };

    explicit InviteLinkRow(QWidget *parent = nullptr);
    void setView(View view);
    // What decides a row's height at a width: the arrangement, the divider,
    // the tag chips and, stacked, the wrapping summary line.
    static size_t shapeKey(const View &view, const QDateTime &now);
    const View &view() const { return _view; }

    QToolButton *menuButton() const { return _menu; }
    // The small spinner over the menu button while the link is revoked.
    MenuButtonSpinner *menuSpinner() const { return _menuSpinner; }
    QAction *copyAction() const { return _copy; }
    QAction *shareAction() const { return _share; }
    QAction *revokeAction() const { return _revoke; }
    QString nameText() const;
    QString statusText() const;
    QString usesText() const;
    // The expiry cell or stacked line as shown ("Без ограничений" when that pill shows in a table row).
    QString expiryText() const;
    bool showsRiskHint() const;
    // The texts of the tag chips shown, "+N" last when some are left out.
    QStringList tagChipTexts() const { return _chipTexts; }

signals:
    void copyRequested(const QString &url);
    void shareRequested(const QString &url);
    void revokeRequested(const SpaceInviteLink &link);

private:
    void arrange();
    void fillTags(int limit);

    View _view;
    bool _hasView = false;
    bool _arrangedTable = true;
    QFrame *_divider = nullptr;
    ElidedLabel *_name = nullptr;
    SoftPill *_status = nullptr;
    QLabel *_activity = nullptr;
    QWidget *_identity = nullptr;
    SoftPill *_mode = nullptr;
    QLabel *_uses = nullptr;
    QLabel *_expires = nullptr;
    SoftPill *_risk = nullptr;
    QLabel *_summary = nullptr;
    QWidget *_tags = nullptr;
    QStringList _chipTexts;
    QToolButton *_menu = nullptr;
    MenuButtonSpinner *_menuSpinner = nullptr;
    QAction *_copy = nullptr;
    QAction *_share = nullptr;
    QAction *_revoke = nullptr;
};

// The rows of the custom links list, placed without a layout: a row's height
// is measured once per width and shape on one hidden probe row, the offsets
// are summed, and only rows within a screen of the visible part of the
// enclosing scroll area exist. Rows leaving that range are kept for reuse.
class InviteLinkColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGap = 8;

    explicit InviteLinkColumn(QWidget *parent = nullptr);
    // The rows in order, one per link id; cheap when nothing changed.
    void setViews(QList<InviteLinkRow::View> views);
    InviteLinkRow *row(const QString &linkId) const { return _rows.value(linkId); }
    int count() const { return static_cast<int>(_views.size()); }
    int builtCount() const { return static_cast<int>(_rows.size()); }
    int measuredHeights() const { return _measured; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void copyRequested(const QString &url);
    void shareRequested(const QString &url);
    void revokeRequested(const SpaceInviteLink &link);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void place();
    void buildNearView();
    int heightOf(const InviteLinkRow::View &view, size_t key);
    InviteLinkRow *takeRow();

    QList<InviteLinkRow::View> _views;
    QList<size_t> _keys;
    QList<int> _offsets;
    QHash<size_t, int> _heights;
    int _heightsWidth = -1;
    int _total = 0;
    int _measured = 0;
    InviteLinkRow *_probe = nullptr;
    QPointer<QScrollArea> _scroll;
    QHash<QString, InviteLinkRow *> _rows;
    QList<InviteLinkRow *> _spare;
};

// "Отдельные ссылки": the header with the active/archive choice and
// "Новая ссылка", then the chosen list or its empty box. Rows are kept by
// link id, so a change to one link touches one row.
class CustomInviteLinksSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWideHeader = 680;

    struct View
    {
        QList<SpaceInviteLink> active;
        QList<SpaceInviteLink> archived;
        bool archive = false;
        bool allowed = true;
        bool table = true;
        QSet<QString> revoking;
        QHash<QString, SpaceTag> tagsById;
    };

    explicit CustomInviteLinksSection(QWidget *parent = nullptr);
    void setView(View view);

    SegmentedControl *listChoice() const { return _choice; }
    AppButton *newLinkButton() const { return _newLink; }
    QWidget *tableHeader() const { return _tableHeader; }
    QWidget *emptyBox() const { return _empty; }
    QLabel *emptyTitle() const { return _emptyTitle; }
    // The row of a link near the visible part; none for a link further away.
    InviteLinkRow *row(const QString &linkId) const { return _list->row(linkId); }
    // The links listed, built or not.
    int rowCount() const { return _list->count(); }
    InviteLinkColumn *column() const { return _list; }
    bool isHeaderWide() const { return _headerWide; }

signals:
    void archiveChosen(bool archive);
    void newLinkRequested();
    void copyRequested(const QString &url);
    void shareRequested(const QString &url);
    void revokeRequested(const SpaceInviteLink &link);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrangeHeader();
    void syncRows(const QList<SpaceInviteLink> &links);

    View _view;
    bool _headerWide = true;
    QWidget *_headerText = nullptr;
    QWidget *_headerControls = nullptr;
    QVBoxLayout *_column = nullptr;
    SegmentedControl *_choice = nullptr;
    AppButton *_newLink = nullptr;
    QWidget *_tableHeader = nullptr;
    QFrame *_empty = nullptr;
    QLabel *_emptyIcon = nullptr;
    QLabel *_emptyTitle = nullptr;
    QLabel *_emptyLine = nullptr;
    InviteLinkColumn *_list = nullptr;
};
