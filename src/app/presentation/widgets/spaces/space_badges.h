#pragma once

#include "domain/entities/space_activity_summary.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// One pill of a space's activity: active voice channels (a microphone and
// the number of people in them) or the count of unread and attention items.
struct SpaceBadge
{
    enum class Kind { voice, count };

    Kind kind = Kind::count;
    QString text;
    QRgb color = 0;
    // A muted space's count pill is drawn faded.
    qreal opacity = 1.0;

    bool operator==(const SpaceBadge &other) const = default;
};

namespace SpaceBadgeColors {
inline constexpr QRgb mention = 0xFF5865F2;
inline constexpr QRgb attention = 0xFFFAA61A;
inline constexpr QRgb unread = 0xFF3AB8A0;
inline constexpr QRgb voice = 0xFF43B581;
} // namespace SpaceBadgeColors

namespace SpaceBadgeMetrics {
inline constexpr int height = 18;
inline constexpr int padding = 6;
inline constexpr int gap = 4;
inline constexpr int fontPixels = 10;
inline constexpr int iconSize = 12;
inline constexpr qreal mutedOpacity = 0.4;
} // namespace SpaceBadgeMetrics

// The number as a pill shows it: "99+" from 100.
QString spaceBadgeCount(int count);

// The pills of one space, left to right. The mention count only picks the
// colour of the count pill; it is not added to the number.
QList<SpaceBadge> buildSpaceBadges(const SpaceActivitySummary &summary, bool muted);

// The pill for mentions waiting in the other spaces; none below 1.
std::optional<SpaceBadge> crossSpaceMentionBadge(int mentions);

// Width of the pills side by side, gaps included (0 for none).
int spaceBadgesWidth(const QList<SpaceBadge> &badges);
// Paints the pills from `left`, centred on `centerY`.
void paintSpaceBadges(
    QPainter &painter, qreal left, qreal centerY, const QList<SpaceBadge> &badges, qreal devicePixelRatio);

// A row of pills as a widget (the switcher's mention badge).
class SpaceBadgesView : public QWidget
{
    Q_OBJECT
public:
    explicit SpaceBadgesView(QWidget *parent = nullptr);

    void setBadges(QList<SpaceBadge> badges);
    const QList<SpaceBadge> &badges() const { return _badges; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SpaceBadge> _badges;
};
