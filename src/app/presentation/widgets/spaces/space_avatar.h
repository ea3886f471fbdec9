#pragma once

#include "domain/entities/space.h"
#include "theme/color_scheme.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class NetworkImageCache;
class QPainter;

// The round picture of a space: its uploaded image in the size variant that
// fits, else its initial on a colour derived from the space id (or, without a
// space, from the name), so one space keeps one colour everywhere.
class SpaceAvatar : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kEmptySeedColor = 0xFF1976D2;

    SpaceAvatar(NetworkImageCache *images, int size, QWidget *parent = nullptr);

    // What is shown; each replaces what was set before and reloads.
    void setSpace(std::optional<Space> space);
    void setName(std::optional<QString> name);
    // The space id when only a name is shown (an invite's preview), so the
    // colour is the one the space has everywhere else.
    void setSeedId(QString seedId);
    void setImageUrl(QString imageUrl);
    void setAvatarSize(int size);

    const std::optional<Space> &space() const { return _space; }
    int avatarSize() const { return _size; }

    // The address of the image shown, empty for none.
    QString resolvedUrl() const;
    // The same rule for views that paint avatars themselves (long lists).
    static QString resolveUrl(const std::optional<Space> &space, const QString &imageUrl, int size);
    // The initial on its seed colour, filling the circle inside `rect`.
    static void paintInitial(
        QPainter &painter, const QRectF &rect, const QString &seed, const QString &initial, Brightness brightness);
    QString seed() const;
    // The first character of the name, upper-cased; "?" without a name.
    QString initial() const;
    static QString initialFor(const QString &name);
    // FNV-1a over the seed's UTF-16 units picks one of eight colours.
    static QColor colorForSeed(const QString &seed, Brightness brightness);
    // Whether the loaded image is on screen (else the initial is).
    bool isShowingImage() const { return !_image.isNull(); }

    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reload();

    QPointer<NetworkImageCache> _images;
    int _size;
    std::optional<Space> _space;
    std::optional<QString> _name;
    QString _seedId;
    QString _imageUrl;
    QString _loadedUrl;
    QImage _image;
    // Bumped on every reload, so an older image that arrives late is dropped.
    quint64 _generation = 0;
};

// Paints `image` scaled to cover the circle inside `rect`.
void paintImageInCircle(QPainter &painter, const QRectF &rect, const QImage &image);
