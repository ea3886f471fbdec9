/*
 * Builds small Qt widget trees with a known defect, or with none, and compares what layoutFaults()
 * reports with what each tree was made to show. The table test takes a fresh widget from each
 * builder, joins the reported faults into one text and looks for the expected fragments in it. The
 * other two tests check that saveScreenshot() raises a non-fatal failure for a cut label, and that
 * pixelsPaintedOutside() notices paint beyond the given area. Every tree is shown and its layout
 * activated before it is inspected, so the geometry is settled by then.
 */
#include "layout_check.h"
#include "screenshot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A row of a label and a button that a form screen would have.
std::unique_ptr<QWidget> formRow(QWidget **label = nullptr)
{
    // The row owns its layout, label and button as Qt children, so the pointer handed out through
    // `label` is good only while the returned row lives.
    auto row = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(row.get());
    auto *name = new QLabel(QStringLiteral("Название канала"), row.get());
    layout->addWidget(name);
    layout->addWidget(new QPushButton(QStringLiteral("Сохранить"), row.get()));
    if (label != nullptr)
        *label = name;
    return row;
}

// Needs a widget that already has a layout. activate() applies the layout at once instead of
// waiting for the event loop, so child geometry can be read as soon as this returns.
void showAt(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.show();
    widget.layout()->activate();
}

} // namespace

TEST(LayoutCheckTest, NamesEachFaultOfABrokenLayoutAndNoneOfASoundOne)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> build;
        // An empty list means no fault may be reported; otherwise each part must occur somewhere
        // in the joined faults, in any order.
        QStringList expected; // parts of the faults named
    };
    const std::vector<Case> cases {
        { "sound",
            [] {
                auto row = formRow();
                showAt(*row, QSize(400, 60));
                return row;
            },
            {} },
        { "a window narrower than its layout cuts the label's text",
            [] {
                auto row = formRow();
                // A fixed width overrides the minimum the layout would otherwise impose on a
                // window. With showAt() the row would be held wide enough for its contents and
                // nothing would be cut.
                row->setFixedWidth(60);
                row->show();
                row->layout()->activate();
                return row;
            },
            { "QLabel \"Название канала\" [11,11 16x22] in QWidget [2,2 60x44]: cuts its text (needs 109 px wide)" } },
        { "a window narrower than its layout pushes a fixed button out",
            [] {
                auto row = formRow();
                // Item 1 is the button because formRow() adds the label first. At a fixed 120 px
                // it cannot fit into a row of 100 px.
                static_cast<QPushButton *>(row->layout()->itemAt(1)->widget())->setFixedWidth(120);
                row->setFixedWidth(100);
                row->show();
                row->layout()->activate();
                return row;
            },
            { "QPushButton \"Сохранить\"", "reaches outside its parent", "QLabel \"Название канала\"" } },
        { "a control never added to the layout sits in the corner",
            [] {
                auto row = formRow();
                // It has the row as parent but no layout item, so nothing moves it from the
                // default position.
                new QLabel(QStringLiteral("Забытая подпись"), row.get());
                showAt(*row, QSize(400, 60));
                return row;
            },
            { "QLabel \"Забытая подпись\"", "placed neither by the layout nor by hand" } },
        { "two controls put in one cell of a grid lie over each other",
            [] {
                auto form = std::make_unique<QWidget>();
                auto *grid = new QGridLayout(form.get());
                grid->addWidget(new QLabel(QStringLiteral("Название канала"), form.get()), 0, 0);
                grid->addWidget(new QPushButton(QStringLiteral("Сохранить"), form.get()), 0, 0);
                showAt(*form, QSize(400, 60));
                return form;
            },
            { "QLabel \"Название канала\"", "overlaps QPushButton \"Сохранить\"" } },
        { "a wrapped text squeezed into one line is cut",
            [] {
                QWidget *label = nullptr;
                auto row = formRow(&label);
                auto *text = static_cast<QLabel *>(label);
                text->setWordWrap(true);
                text->setText(QStringLiteral("Длинное описание канала, которое не помещается в одну строку"));
                // The cap of one line's height is what cuts the text: at 260 px the row is too
                // narrow for the sentence, and without the cap the label could grow into the 120
                // px of height.
                text->setMaximumHeight(text->fontMetrics().height());
                showAt(*row, QSize(260, 120));
                return row;
            },
            { "QLabel \"Длинное описание канала", "cuts its wrapped text" } },
        { "a control laid out with no size",
            [] {
                auto row = formRow();
                auto *empty = new QWidget(row.get());
                empty->setMaximumWidth(0);
                row->layout()->addWidget(empty);
                showAt(*row, QSize(400, 60));
                return row;
            },
            { "has no size" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = c.build();
        const QString faults = layoutFaults(*widget).join(QLatin1Char('\n'));
        // Comparing the two emptiness flags catches a false alarm on the sound row as well as
        // silence on a broken one.
        EXPECT_EQ(faults.isEmpty(), c.expected.isEmpty()) << faults.toStdString();
        for (const QString &part : c.expected)
            EXPECT_TRUE(faults.contains(part)) << part.toStdString() << "\nnot in\n" << faults.toStdString();
    }
}

TEST(LayoutCheckTest, AScreenshotOfABrokenLayoutFails)
{
    auto row = formRow();
    row->setFixedWidth(60);
    row->show();
    row->layout()->activate();
    // The macro wants exactly one non-fatal failure containing this text, so a second failure
    // inside saveScreenshot() would fail the test too.
    EXPECT_NONFATAL_FAILURE(saveScreenshot(row.get(), QStringLiteral("layout_check_broken")), "cuts its text");
}

TEST(LayoutCheckTest, CountsWhatAPaintingPutsOutsideItsRectangle)
{
    const auto badge = [](qreal overhang) {
        return [overhang](QPainter &painter, const QRectF &rect) {
            painter.fillRect(rect.adjusted(0, 0, 0, -rect.height() / 2), Qt::gray);
            // A counter badge at the right end, as a row paints it.
            painter.setBrush(Qt::red);
            painter.setPen(Qt::NoPen);
            // In a rectangle from 0 to 240, an overhang of 0 puts the circle at 220 to 240, just
            // inside, and 8 puts it at 228 to 248. The part past the edge is then about 117 square
            // pixels, which leaves the bound of 50 ample room for rounding.
            painter.drawEllipse(QRectF(rect.right() - 20 + overhang, rect.top() + 4, 20, 20));
        };
    };
    EXPECT_EQ(pixelsPaintedOutside(badge(0), QSize(240, 40)), 0);
    EXPECT_GT(pixelsPaintedOutside(badge(8), QSize(240, 40)), 50);
}
