#pragma once

#include <QAbstractButton>

// A white media control drawn with the painter: play, pause, the 10 s skips,
// full screen, close, download, folder. Optionally on a dark circle.
class MediaGlyphButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Glyph { play, pause, back10, forward10, fullscreen, close, download, folder };

    MediaGlyphButton(Glyph glyph, int glyphSize, QWidget *parent = nullptr);

    void setGlyph(Glyph glyph);
    Glyph glyph() const { return _glyph; }
    // A circle of black at 54 % behind the glyph, `inset` wide around it.
    void setCircle(int inset);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph;
    int _glyphSize;
    int _circleInset = -1;
};
