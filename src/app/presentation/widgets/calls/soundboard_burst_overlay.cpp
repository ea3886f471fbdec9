/*
 * Draws a column of pills, each with an emoji and a name, over its parent and animates new ones
 * in. setBursts() compares the new list with the old one by id, starts an animation for each
 * newcomer and drops those whose burst has gone. Each animation step only asks for a repaint, and
 * paintEvent() reads the current progress through progressOf().
 */
#include "presentation/widgets/calls/soundboard_burst_overlay.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kPillsTop = 12;
constexpr int kPillHeight = 34;
constexpr int kPillGap = 4;
constexpr int kNameMaxWidth = 120;

} // namespace

SoundboardBurstOverlay::SoundboardBurstOverlay(QWidget *parent)
    : QWidget(parent)
{
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Звук проигран"));
}

void SoundboardBurstOverlay::setBursts(const QList<SoundboardBurst> &bursts)
{
    // An unchanged list causes no repaint and no accessibility notice.
    if (bursts == _bursts)
        return;
    QSet<QString> ids;
    for (const SoundboardBurst &burst : bursts) {
        ids.insert(burst.id);
        bool known = false;
        for (const SoundboardBurst &old : std::as_const(_bursts))
            known = known || old.id == burst.id;
        // A burst that was already there is not animated again. With reduced motion no animation
        // is made, and progressOf() then reports 1, the final look.
        if (known || _reduceMotion)
            continue;
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(kAnimationMs);
        // This curve overshoots, so progress rises above 1 for a moment before it settles.
        animation->setEasingCurve(QEasingCurve::OutBack);
        connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        _animations.insert(burst.id, animation);
        // Keeping the stopped animation leaves the pointer in _animations valid; the loop below is
        // what deletes it.
        animation->start(QAbstractAnimation::KeepWhenStopped);
    }
    for (auto it = _animations.begin(); it != _animations.end();) {
        if (!ids.contains(it.key())) {
            it.value()->deleteLater();
            it = _animations.erase(it);
        } else {
            ++it;
        }
    }
    // Replaced only now, because the loop above needs the old list to recognise newcomers.
    _bursts = bursts;
    QStringList names;
    for (const SoundboardBurst &burst : bursts)
        names << burst.emoji + QLatin1Char(' ') + burst.name;
    setAccessibleDescription(names.join(QStringLiteral(", ")));
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    update();
}

qreal SoundboardBurstOverlay::progressOf(const QString &burstId) const
{
    const QVariantAnimation *animation = _animations.value(burstId);
    if (!animation || animation->state() != QAbstractAnimation::Running)
        return 1.0;
    return animation->currentValue().toReal();
}

void SoundboardBurstOverlay::paintEvent(QPaintEvent *)
{
    if (_bursts.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont emojiFont = font();
    emojiFont.setPointSize(18);
    QFont nameFont = font();
    nameFont.setPointSize(9);
    const QFontMetrics nameMetrics(nameFont);
    int y = kPillsTop;
    for (const SoundboardBurst &burst : _bursts) {
        const qreal t = progressOf(burst.id);
        const QString name = nameMetrics.elidedText(burst.name, Qt::ElideRight, kNameMaxWidth);
        // Padding 10, emoji 30, gap 6, the name, padding 12: a name 50 wide makes a pill of 108.
        const int width = 10 + 30 + 6 + nameMetrics.horizontalAdvance(name) + 12;
        painter.save();
        // Opacity must stay within 0 to 1, so the overshoot is cut here, while scale and position
        // keep it.
        painter.setOpacity(std::clamp(t, 0.0, 1.0));
        // A pill starts 12 lower at 0.8 of its size and ends in place at full size. The centre
        // includes the same offset as the pill, so it scales about its own middle.
        const QPointF center(width / 2.0 + 8, y + kPillHeight / 2.0 + 12 * (1 - t));
        const qreal scale = 0.8 + 0.2 * t;
        painter.translate(center);
        painter.scale(scale, scale);
        painter.translate(-center);
        const QRectF pill(8, y + 12 * (1 - t), width, kPillHeight);
        QPainterPath path;
        path.addRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
        painter.fillPath(path, QColor(0, 0, 0, 150));
        painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
        painter.drawPath(path);
        painter.setFont(emojiFont);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(pill.left() + 10, pill.top(), 30, kPillHeight), Qt::AlignCenter, burst.emoji);
        painter.setFont(nameFont);
        painter.drawText(
            QRectF(pill.left() + 46, pill.top(), kNameMaxWidth, kPillHeight), Qt::AlignVCenter | Qt::AlignLeft, name);
        painter.restore();
        // Moves on by 38, so the pills start at 12, 50, 88 and so on.
        y += kPillHeight + kPillGap;
    }
}

#include "moc_soundboard_burst_overlay.cpp"
