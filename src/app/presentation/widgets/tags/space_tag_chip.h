#pragma once

#include "domain/entities/space_tag.h"

#include <QColor>
#include <QWidget>

#include <functional>

// One tag as a chip in the tag's colour: its icon (when it has one), its name
// cut with an ellipsis, and a close control when a remove action is given.
// The compact chip is the one used in lists; the full one previews a tag.
class SpaceTagChip : public QWidget
{
    Q_OBJECT
public:
    using RemoveAction = std::function<void()>;

    explicit SpaceTagChip(SpaceTag tag, RemoveAction onRemove = {}, bool compact = true, QWidget *parent = nullptr);

    const SpaceTag &tag() const { return _tag; }
    bool isCompact() const { return _compact; }
    bool hasRemoveControl() const { return static_cast<bool>(_onRemove); }

    // The tag colour: "#RRGGBB" (blanks around it allowed), anything else the default.
    static QColor tagColor(const QString &text);
    static QColor defaultTagColor() { return QColor(0x2B, 0xA9, 0xB3); }
    // A server's name as one line of plain text: line breaks and other
    // control characters become blanks.
    static QString oneLine(const QString &name);
    // The icon for a key (any case); empty for no icon, the label glyph for unknown keys.
    static QString iconName(const QString &key);

    // Where the parts are drawn, in the chip's coordinates.
    QRect iconRect() const;
    QRect nameRect() const;
    QRect removeRect() const;
    QString displayedName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int iconSize() const { return _compact ? 12 : 14; }
    int horizontalPadding() const;
    int gap() const;
    QFont nameFont() const;

    SpaceTag _tag;
    RemoveAction _onRemove;
    bool _compact;
};
