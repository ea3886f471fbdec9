#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

// The small crossed-out bell beside a muted space or conversation. Its tooltip
// says until when, in local time, when the mute has an end.
class MuteIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 12;

    explicit MuteIndicator(std::optional<QDateTime> mutedUntil = std::nullopt, QWidget *parent = nullptr);

    void setMutedUntil(std::optional<QDateTime> mutedUntil);
    const std::optional<QDateTime> &mutedUntil() const { return _mutedUntil; }

    // "Уведомления отключены", or with " до HH:mm" for a mute that ends.
    static QString tooltipText(const std::optional<QDateTime> &mutedUntil);
    // The end of a mute as the local hour and minute, no date.
    static QString clockText(const QDateTime &time);

    QSize sizeHint() const override { return { kIconSize, kIconSize }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QDateTime> _mutedUntil;
};
