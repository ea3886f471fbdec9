#pragma once

#include "domain/entities/space_tag.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;

// The permission catalogue as switches grouped under upper-cased headings:
// editable in the tag editor, read-only in the member permissions sheet. Only
// codes that a tag may grant are listed. Labels are shown, never consulted.
// One painted widget: a catalogue of hundreds of codes is measured once per
// width and only the rows in view are drawn.
class PermissionToggleList : public QWidget
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(const QSet<QString> &)>;

    PermissionToggleList(QList<SpacePermissionItem> items, QSet<QString> selected, ChangeAction onChange = {},
        bool readOnly = false, QWidget *parent = nullptr);

    // The heading of a permission group: the Russian name of a group this
    // client knows (compared without regard to case), else the group's own
    // text; upper-cased.
    static QString groupHeading(const QString &group);

    bool isReadOnly() const { return _readOnly; }
    QStringList listedCodes() const;
    QStringList headings() const;
    // Whether the code's switch is on; false for a code not listed.
    bool isOn(const QString &code) const;
    // Where the code's switch is painted at the current width; empty when not listed.
    QRect switchRect(const QString &code) const;
    // The title and subtitle painted for a code.
    QStringList textsOf(const QString &code) const;
    QLabel *emptyText() const { return _empty; }

    bool hasHeightForWidth() const override { return _empty == nullptr; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Row
    {
        bool heading = false;
        QString code;
        QString title;
        QString description;
        bool granted = false;
        // Widths on one line, measured once: most rows never wrap, and the
        // layout asks for many widths while it settles.
        mutable int titleAdvance = -1;
        mutable int descriptionAdvance = -1;
    };
    struct Placed
    {
        int top = 0;
        int height = 0;
        int titleHeight = 0;
        int descriptionHeight = 0;
    };

    // Lays the rows out for `width` unless they already are.
    void ensureLayout(int width) const;
    int rowAt(const QPoint &pos) const;
    QRect switchRectOf(int row) const;
    void toggleRow(int row);
    void moveFocusRow(int step);
    QFont titleFont() const;
    QFont descriptionFont() const;
    QFont headingFont() const;

    QList<Row> _rows;
    QSet<QString> _selected;
    ChangeAction _onChange;
    bool _readOnly = false;
    QLabel *_empty = nullptr;
    int _hoverRow = -1;
    int _focusRow = -1;

    mutable int _laidOutWidth = -1;
    mutable QHash<int, int> _heightByWidth;
    mutable int _totalHeight = 0;
    mutable QList<Placed> _placed;
};
