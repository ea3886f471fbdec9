#pragma once

#include "domain/entities/reaction_summary.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class NetworkImageCache;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One tab of the details sheet: emoji and count in a rounded box, teal when selected.
class ReactionTab : public QAbstractButton
{
    Q_OBJECT
public:
    ReactionTab(const ReactionSummary &reaction, bool selected, QWidget *parent = nullptr);

    bool isSelectedTab() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _emoji;
    QString _count;
    bool _selected = false;
};

// Who reacted to a message, one tab per reaction. Shows the reactions the
// message carries at once and asks the loader for the full list once, when
// created; a non-empty answer replaces what is shown, an empty one (every
// failure) keeps it. Later reaction changes of the message are not followed.
class ReactionDetailsSheet : public BottomSheet
{
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QList<ReactionSummary>>(QString messageId)>;
    // user id, username, display name, avatar address
    using UserTap = std::function<void(QString, QString, QString, QString)>;

    ReactionDetailsSheet(QString messageId, QList<ReactionSummary> initialReactions, Loader loader,
        UserTap onUserTap = {}, QPointer<NetworkImageCache> images = {}, QWidget *parent = nullptr);

    // Opens a sheet over the window of `context`.
    static ReactionDetailsSheet *show(QWidget *context, QString messageId, QList<ReactionSummary> initialReactions,
        Loader loader, UserTap onUserTap = {}, QPointer<NetworkImageCache> images = {});

    const QList<ReactionSummary> &reactions() const { return _reactions; }
    bool isLoading() const { return _loading; }
    int selectedIndex() const { return _selected; }
    void selectTab(int index);
    QList<ReactionTab *> tabs() const { return _tabs; }
    // The names listed for the selected reaction, in order.
    QStringList shownNames() const;
    // Text of the body when it shows no list ("Нет реакций", "3 reactions"), else empty.
    QString bodyText() const;
    bool isShowingSpinner() const;
    // Clicks the row of the user at `row` in the selected tab.
    void tapUser(int row);

    // Rebuilds the view from the state; never loads again.
    void rebuild();

protected:
    QRect placement(const QRect &area) const override;

private:
    QCoro::Task<> load(Loader loader);
    QWidget *buildUserList(const ReactionSummary &reaction);

    QString _messageId;
    QList<ReactionSummary> _reactions;
    UserTap _onUserTap;
    QPointer<NetworkImageCache> _images;
    bool _loading = true;
    int _selected = 0;
    QList<ReactionTab *> _tabs;
    QStringList _names;
    QList<std::function<void()>> _rowTaps;
    QString _bodyText;
    bool _spinner = false;
};
