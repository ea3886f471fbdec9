#pragma once

#include "presentation/providers/soundboard_provider.h"

#include <QHash>
#include <QWidget>

class QVariantAnimation;

// The sounds a participant just played, as pills along the top of their
// tile. Ignores the pointer; new pills rise into place unless motion is
// reduced.
class SoundboardBurstOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 220;

    explicit SoundboardBurstOverlay(QWidget *parent = nullptr);

    void setBursts(const QList<SoundboardBurst> &bursts);
    const QList<SoundboardBurst> &bursts() const { return _bursts; }
    void setReduceMotion(bool reduce) { _reduceMotion = reduce; }
    // Progress of a pill's appearance, 0..1 (1 when it does not animate).
    qreal progressOf(const QString &burstId) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SoundboardBurst> _bursts;
    QHash<QString, QVariantAnimation *> _animations;
    bool _reduceMotion = false;
};
