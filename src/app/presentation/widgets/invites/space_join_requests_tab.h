#pragma once

#include "domain/entities/space_join_request.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AppButton;
class ButtonSpinner;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SpaceInvitesProvider;
class SpaceTagsProvider;
class JoinRequestColumn;
class JoinRequestTile;

// The join-requests tab of a space's member list: the pending requests with
// approve and reject per request, a selection of up to 50 ids and the bulk
// approval of its first 25. It starts no load of its own; the members screen
// has asked the invitations holder for the space. Tiles are kept by request id,
// so a change to one request touches one tile.
class SpaceJoinRequestsTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxSelected = 50;
    static constexpr int kBulkSize = 25;
    static constexpr int kWideHeader = 560;

    // `tags` name the tags a request's link grants.
    SpaceJoinRequestsTab(
        SpaceInvitesProvider &invites, QString spaceId, SpaceTagsProvider &tags, QWidget *parent = nullptr);
    ~SpaceJoinRequestsTab() override;

    const QString &spaceId() const { return _spaceId; }
    QLabel *titleLabel() const { return _title; }
    AppButton *approveSelectedButton() const { return _approveSelected; }
    // The selected ids of held requests, in the order they were ticked.
    const QStringList &selection() const { return _selection; }
    QStringList visibleSelection() const;
    JoinRequestTile *tile(const QString &requestId) const { return _tiles.value(requestId); }
    int tileCount() const { return static_cast<int>(_tiles.size()); }
    JoinRequestColumn *column() const { return _column; }

    // "ABCD…WXYZ" for ids over 12 characters.
    static QString shortUserId(const QString &userId);

    void toggle(const QString &requestId, bool ticked);
    [[nodiscard]] QCoro::Task<> approveSelected();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void syncTiles();

    SpaceInvitesProvider &_invites;
    SpaceTagsProvider &_tags;
    QString _spaceId;
    QStringList _selection;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    AppButton *_approveSelected = nullptr;
    QVBoxLayout *_header = nullptr;
    QLabel *_actionError = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_error = nullptr;
    QLabel *_errorText = nullptr;
    QWidget *_empty = nullptr;
    QScrollArea *_scroll = nullptr;
    JoinRequestColumn *_column = nullptr;
    AppButton *_loadMore = nullptr;
    QHash<QString, JoinRequestTile *> _tiles;
};

// One request: tick box, avatar, name, short id and tag chips, "Отклонить"
// and "Одобрить". One row from 620 px on, the buttons underneath below that.
class JoinRequestTile : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWideTile = 620;

    struct View
    {
        SpaceJoinRequest request;
        bool busy = false;
        bool ticked = false;
        // Names of the request's tags; none for a tag that is not known.
        QList<std::optional<QString>> tagNames;
        bool operator==(const View &other) const;
    };

    explicit JoinRequestTile(QWidget *parent = nullptr);
    void setView(View view);
    const View &view() const { return _view; }
    AppButton *approveButton() const { return _approve; }
    // The small spinner in place of "Одобрить" while the request is decided.
    ButtonSpinner *approveSpinner() const { return _approveSpinner; }
    AppButton *rejectButton() const { return _reject; }
    QWidget *tickBox() const { return _tick; }
    // What decides the tile's height at a width: one row or two, the id line, the chips.
    int shapeKey() const;
    // Takes the width and its arrangement now, also while hidden (a hidden
    // widget hears of its new size only when shown).
    void fitWidth(int width);

signals:
    void tickToggled(bool ticked);
    void approveClicked();
    void rejectClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    View _view;
    bool _hasView = false;
    QWidget *_tick = nullptr;
    QWidget *_avatar = nullptr;
    QLabel *_name = nullptr;
    QLabel *_userId = nullptr;
    QWidget *_chips = nullptr;
    AppButton *_reject = nullptr;
    AppButton *_approve = nullptr;
    ButtonSpinner *_approveSpinner = nullptr;
    QWidget *_identity = nullptr;
    bool _wide = true;
};

// The tiles of the requests tab, placed without a layout: a tile's height is
// measured once per width and shape, the offsets are summed, and only the
// tiles near the visible part are shown. A change to one tile moves nothing
// unless its height changes.
class JoinRequestColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGap = 8;

    explicit JoinRequestColumn(QWidget *parent = nullptr);
    // The tiles in order; cheap when neither the order nor a shape changed.
    void setTiles(const QList<JoinRequestTile *> &tiles);
    // The visible part, in the column's coordinates.
    void setViewport(int top, int height);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int measuredHeights() const { return _measured; }
    int shownCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void showNearViewport();
    int heightOf(JoinRequestTile *tile);

    QList<JoinRequestTile *> _tiles;
    QList<int> _keys;
    QList<int> _offsets;
    QHash<int, int> _heights;
    int _heightsWidth = -1;
    int _total = 0;
    int _viewTop = 0;
    int _viewHeight = 0;
    int _measured = 0;
};
