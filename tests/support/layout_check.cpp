/*
 * Checks a widget tree for layout faults and, separately, a paint function for stray pixels. For
 * the tree, one recursive walk gathers what each parent's layout places, judges those children one
 * at a time, then compares them in pairs, and every level appends to the same list of texts. The
 * pixel count shares nothing with the walk: it paints into an image of its own and scans that.
 */
#include "layout_check.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QWidget>

namespace {

// Widgets in a nested layout are still direct children of the widget that owns the outer layout,
// so nested layouts are flattened into one set. Spacers have neither widget nor layout and drop
// out.
void collectLaidOut(const QLayout &layout, QSet<const QWidget *> &into)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (item == nullptr)
            continue;
        if (const QWidget *widget = item->widget())
            into.insert(widget);
        else if (const QLayout *nested = item->layout())
            collectLaidOut(*nested, into);
    }
}

// A label cannot elide: narrower than its text, or lower than its wrapped
// lines, it cuts them. Empty when it shows all of its text.
QString cutText(const QLabel &label)
{
    if (label.text().isEmpty())
        return {};
    if (label.wordWrap()) {
        // The height needed depends on the width the label really got: if its text takes 48 px at
        // that width and it is 32 px high, it is cut.
        const int needed = label.heightForWidth(label.width());
        if (label.height() < needed)
            return QStringLiteral("cuts its wrapped text (needs %1 px high)").arg(needed);
        return {};
    }
    // Without word wrap the minimum size hint covers the whole text. Only the width is compared
    // here, not the height.
    const int needed = label.minimumSizeHint().width();
    if (label.width() < needed)
        return QStringLiteral("cuts its text (needs %1 px wide)").arg(needed);
    return {};
}

// Gives, for example, QLabel#title "Hello" [10,20 80x16], with the position relative to the
// parent. Text is shortened to 24 characters.
QString describe(const QWidget &widget)
{
    QString text = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        text += QLatin1Char('#') + widget.objectName();
    QString shown;
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        shown = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        shown = button->text();
    if (!shown.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(shown.left(24));
    const QRect g = widget.geometry();
    return text + QStringLiteral(" [%1,%2 %3x%4]").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// Needs a widget with a parent, as the parent is dereferenced unchecked; checkChildren passes only
// children.
QString where(const QWidget &widget)
{
    return describe(widget) + QStringLiteral(" in ") + describe(*widget.parentWidget());
}

// Qt's own parts of a composite control (a scroll area's viewport, its scroll
// bars) are placed by that control.
bool isQtPart(const QWidget &widget)
{
    return widget.objectName().startsWith(QLatin1String("qt_"))
        || (widget.parentWidget() != nullptr && widget.parentWidget()->objectName().startsWith(QLatin1String("qt_"))
            && qobject_cast<const QScrollBar *>(&widget) != nullptr);
}

// `root` stays the same through the recursion as the reference for visibility, while `parent`
// moves down the tree.
void checkChildren(const QWidget &root, const QWidget &parent, QStringList &faults)
{
    QSet<const QWidget *> laidOut;
    if (const QLayout *layout = parent.layout())
        collectLaidOut(*layout, laidOut);
    QList<const QWidget *> placed;
    for (const QObject *object : parent.children()) {
        const auto *child = qobject_cast<const QWidget *>(object);
        // Visibility is asked relative to `root`, so a tree that was never shown can be checked
        // too. Child windows have their own place on the screen and are skipped.
        if (child == nullptr || child->isWindow() || !child->isVisibleTo(&root))
            continue;
        // Comes before the skips below, so that content inside a scroll area's viewport or a
        // hand-placed overlay is still checked.
        checkChildren(root, *child, faults);
        if (isQtPart(*child))
            continue;
        if (!laidOut.contains(child)) {
            // Qt sets these attributes on an explicit move or resize, and either one counts as
            // placed by hand.
            if (parent.layout() != nullptr && !child->testAttribute(Qt::WA_Moved)
                && !child->testAttribute(Qt::WA_Resized))
                faults << where(*child) + QStringLiteral(": placed neither by the layout nor by hand");
            continue;
        }
        placed << child;
        const QRect g = child->geometry();
        if (g.isEmpty()) {
            faults << where(*child) + QStringLiteral(": has no size");
            continue;
        }
        // Child geometry is in the parent's coordinates, as is rect(). In a parent 100 px wide, a
        // child at x 80 with width 30 ends at 110 and is reported.
        if (!parent.rect().contains(g))
            faults << where(*child) + QStringLiteral(": reaches outside its parent");
        if (const auto *label = qobject_cast<const QLabel *>(child)) {
            const QString cut = cutText(*label);
            if (!cut.isEmpty())
                faults << where(*child) + QStringLiteral(": ") + cut;
        }
    }
    // Each pair is compared once. Children that only touch pass: one at x 0 with width 50 covers 0
    // to 49, so a neighbour at 50 does not intersect it.
    for (int i = 0; i < placed.size(); ++i) {
        for (int j = i + 1; j < placed.size(); ++j) {
            if (placed[i]->geometry().intersects(placed[j]->geometry()))
                faults << where(*placed[i]) + QStringLiteral(": overlaps ") + describe(*placed[j]);
        }
    }
}

} // namespace

QStringList layoutFaults(const QWidget &root)
{
    QStringList faults;
    checkChildren(root, root, faults);
    return faults;
}

int pixelsPaintedOutside(const std::function<void(QPainter &, const QRectF &)> &paint, QSize size)
{
    constexpr int margin = 16;
    // A size of 40x20 gives a 72x52 image with the rectangle at 16,16. Paint further out than the
    // margin is clipped and not counted.
    QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, QRectF(QPointF(margin, margin), QSizeF(size)));
    }
    // Anti-aliasing may touch the pixels on the edge.
    const QRect inside = QRect(QPoint(margin, margin), size).adjusted(-1, -1, 1, 1);
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Any alpha above zero counts, however faint. For a width of 40, columns 15 to 56 are
            // inside, one more on each side than the rectangle.
            if (qAlpha(line[x]) != 0 && !inside.contains(x, y))
                ++outside;
        }
    }
    return outside;
}
