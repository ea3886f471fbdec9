#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class AttachmentProgressRing;
class Spinner;
class Timer;

// Pieces shared by the picture views of a message's attachments.

// The picture that could not be loaded: a broken-image symbol on the
// secondary background, with rounded corners.
class BrokenImageView : public QWidget
{
    Q_OBJECT
public:
    explicit BrokenImageView(int iconSize, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _iconSize;
};

// A dark rounded badge with a ring and the downloaded amount under it; the
// ring fills when the total is known and not exceeded, else it spins.
class LoadProgressBadge : public QWidget
{
    Q_OBJECT
public:
    explicit LoadProgressBadge(QWidget *parent = nullptr);

    void setProgress(qint64 received, std::optional<qint64> total);
    QString text() const { return _text; }
    bool isDeterminate() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AttachmentProgressRing *_ring = nullptr;
    Spinner *_spinner = nullptr;
    QString _text;
};

// A centred white spinner on a rounded secondary-background box, optionally
// with a caption under it.
class MediaLoadingBox : public QWidget
{
    Q_OBJECT
public:
    MediaLoadingBox(int spinnerSize, const QString &caption, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Spinner *_spinner = nullptr;
    QString _caption;
};

// A left press held long enough asks for the menu, like a secondary click.
class LongPressDetector : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = 500;

    explicit LongPressDetector(QObject *parent);

    void press(QPoint globalPosition);
    // Ends the press; true when it had already become a long press (the
    // release then is no click).
    bool release();

signals:
    void longPressed(QPoint globalPosition);

private:
    Timer *_timer = nullptr;
    QPoint _at;
    bool _fired = false;
};

namespace media_view_parts {
inline constexpr qreal kCornerRadius = 8;
// The 1 px frame of shown media: faint white on dark, faint black on light.
QColor frameColor(const QWidget *context);
} // namespace media_view_parts
