#pragma once

#include "theme/color_scheme.h"

#include <QImage>
#include <QWidget>

#include <optional>

// Round avatar: the image when one is set, otherwise the initials of the name
// on a colour derived from a seed, so one person keeps one colour everywhere.
class AppAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit AppAvatar(QWidget *parent = nullptr);

    // First letter of the first and of the last space-separated word, upper-cased; "?" without words.
    static QString initialsFor(const QString &name);
    // Stable colour of a seed (FNV-1a over its UTF-16 units) from the palette of the brightness.
    static QColor colorForSeed(const QString &seed, Brightness brightness);

    void setName(const QString &name);
    QString name() const { return _name; }
    // The colour seed; the name is used when none is set.
    void setSeed(const QString &seed);
    void setImage(const QImage &image);
    bool hasImage() const { return !_image.isNull(); }
    void setBackgroundColor(const std::optional<QColor> &color);
    void setDiameter(int diameter);
    int diameter() const { return _diameter; }

    QColor backgroundColor() const;

    QSize sizeHint() const override { return QSize(_diameter, _diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name;
    QString _seed;
    QImage _image;
    std::optional<QColor> _background;
    int _diameter = 40;
};
