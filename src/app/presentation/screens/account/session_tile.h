#pragma once

#include "domain/entities/session.h"

#include <QDateTime>
#include <QWidget>

class ElidedLabel;
class QLabel;

// One signed-in device on the security page: its icon, name, place and last
// use. The current device is framed in the accent colour with the badge
// "Текущая" and does nothing when clicked; another one shows a chevron and
// reports clicks.
class SessionTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 24;

    explicit SessionTile(const Session &session, QWidget *parent = nullptr);

    // "smartphone", "tablet", "computer", or "devices" for anything else.
    static QString iconNameFor(const QString &deviceType);
    // How long ago `lastUsedAt` was at `now`, the way the tile says it.
    static QString formatLastUsed(const QDateTime &lastUsedAt, const QDateTime &now);

    const Session &session() const { return _session; }
    bool isClickable() const { return !_session.isCurrent(); }
    QString iconName() const { return iconNameFor(_session.deviceType()); }
    ElidedLabel *nameLabel() const { return _name; }
    QLabel *badge() const { return _badge; }
    ElidedLabel *placeLabel() const { return _place; }
    QLabel *lastUsedLabel() const { return _lastUsed; }
    QLabel *chevron() const { return _chevron; }
    QColor frameColor() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshColors();

    Session _session;
    QLabel *_icon = nullptr;
    ElidedLabel *_name = nullptr;
    QLabel *_badge = nullptr;
    ElidedLabel *_place = nullptr;
    QLabel *_lastUsed = nullptr;
    QLabel *_chevron = nullptr;
    bool _hovered = false;
};
