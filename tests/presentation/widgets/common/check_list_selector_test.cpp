// The check list under the member and tag pickers: a toggle reports the new
// selection and the ticks follow what the owner shows back, rows that cannot
// be toggled stay out of it, and the list's states replace each other.
#include "presentation/widgets/common/check_list_selector.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include "virtual_clock.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "qstring_printer.h"

namespace {

// Holds one selector at a time together with the selections it reported. A test stores the result
// of make() in `selector`, fills it with showRows() and then acts on it. A test that builds
// several selectors in a loop replaces the old one by assignment.
class CheckListSelectorTest : public ::testing::Test
{
protected:
    // `echo`: the owner shows every reported selection back.
    std::unique_ptr<CheckListSelector> make(
        QStringList selected, bool echo, CheckListSelector::TickPlace tickPlace = CheckListSelector::TickPlace::end)
    {
        CheckListSelector::Options options;
        options.tickPlace = tickPlace;
        options.searchPlaceholder = QStringLiteral("Поиск участников...");
        options.clearToolTip = QStringLiteral("Очистить поиск");
        options.rowHeight = 40;
        options.selectedIds = std::move(selected);
        // The callback goes through the fixture's `selector`, not the object being built, so
        // make()'s result has to be stored there before a toggle may report. The capture of `this`
        // is sound because the fixture outlives the selector it owns.
        options.onSelectionChanged = [this, echo](const QStringList &ids) {
            reported << ids;
            // This calls back into the selector while it is still reporting, as an owner that
            // answers at once would do.
            if (echo)
                selector->setSelectedIds(ids);
        };
        // `options` is moved from here on, so everything it carries has to be set above.
        auto made = std::make_unique<CheckListSelector>(std::move(options));
        made->resize(320, 400);
        made->show();
        return made;
    }

    // Rows join a shown list on the next turn of the loop.
    void showRows()
    {
        selector->showRows(rows());
        time.clock.settle();
    }

    // Three rows in a fixed order: "a" and "b" can be toggled, "me" between them cannot.
    static QList<CheckListSelector::Row> rows()
    {
        // Returns a filler that adds one label to a row. The text is captured by value because the
        // filler runs after this function has returned. Stretch 1 gives the label the spare width
        // of the line, so the tick sits at an edge.
        const auto label = [](const QString &text) {
            return [text](QWidget *row, QHBoxLayout *line) { line->addWidget(new QLabel(text, row), 1); };
        };
        return { { QStringLiteral("a"), true, label(QStringLiteral("Анна")) },
            { QStringLiteral("me"), false, label(QStringLiteral("Вы")) },
            { QStringLiteral("b"), true, label(QStringLiteral("Борис")) } };
    }

    // Members are destroyed in reverse order, so the selector is gone before the virtual clock is
    // taken away.
    ScopedVirtualClock time;
    std::unique_ptr<CheckListSelector> selector;
    QList<QStringList> reported;
};

} // namespace

TEST_F(CheckListSelectorTest, AToggleReportsTheNewListAndTheTicksFollowTheOwner)
{
    enum class Way { tick, row };
    struct Case
    {
        const char *name;
        Way way;
        QStringList selected;
        bool echo;
        QStringList expectedReport;
        bool expectedTick;
    };
    // An added id goes to the end: "a" toggled over { "b" } reports { "b", "a" }. In the last two
    // cases the owner keeps silent, so the report names the new selection while the tick goes back
    // to the old one: removing "a" reports an empty list, yet "a" stays ticked.
    const std::vector<Case> cases {
        { "tick adds, shown back", Way::tick, {}, true, { "a" }, true },
        { "row adds, shown back", Way::row, { "b" }, true, { "b", "a" }, true },
        { "tick removes, shown back", Way::tick, { "a", "b" }, true, { "b" }, false },
        { "row adds, not shown back", Way::row, {}, false, { "a" }, false },
        { "tick removes, not shown back", Way::tick, { "a" }, false, {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        selector = make(c.selected, c.echo);
        showRows();
        // The starting tick has to come from the selected ids given at build time, otherwise the
        // check after the click would prove nothing.
        ASSERT_EQ(selector->checkBoxFor("a")->isChecked(), c.selected.contains("a"));
        if (c.way == Way::tick) {
            selector->checkBoxFor("a")->click();
        } else {
            QWidget *row = selector->rowFor("a");
            // Five pixels from the left edge is away from the tick, which ends the row here, so
            // the click lands on the row itself.
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, row->height() / 2));
        }
        // Exactly one report is expected, so an echoed selection must not be reported again. For
        // the last case this is a list holding one empty list, not an empty list.
        EXPECT_EQ(reported, QList<QStringList> { c.expectedReport });
        EXPECT_EQ(selector->checkBoxFor("a")->isChecked(), c.expectedTick);
        // The other row's tick must not move with the toggled one.
        EXPECT_EQ(selector->checkBoxFor("b")->isChecked(), c.selected.contains("b"));
    }
}

TEST_F(CheckListSelectorTest, TheTickEndsARowUnlessItIsAskedFirst)
{
    using Place = CheckListSelector::TickPlace;
    for (const Place place : { Place::end, Place::start }) {
        SCOPED_TRACE(place == Place::end ? "end" : "start");
        selector = make({}, true, place);
        showRows();
        QWidget *row = selector->rowFor("a");
        const QCheckBox *tick = selector->checkBoxFor("a");
        const QLabel *name = row->findChild<QLabel *>();
        ASSERT_TRUE(tick && name);
        // Compares centres, so the check holds whatever the sizes of the tick and the label: the
        // tick lies left of the name exactly when it was asked for at the start.
        EXPECT_EQ(tick->geometry().center().x() < name->geometry().center().x(), place == Place::start);
        // A click anywhere on the row still toggles it.
        QTest::mouseClick(row, Qt::LeftButton, {}, name->geometry().center());
        EXPECT_TRUE(selector->checkBoxFor("a")->isChecked());
    }
}

TEST_F(CheckListSelectorTest, ARowThatCannotBeToggledHasNoTickAndIgnoresClicks)
{
    selector = make({}, true);
    showRows();
    // The row without a tick is still listed, in its own place.
    EXPECT_EQ(selector->listedIds(), (QStringList { "a", "me", "b" }));
    EXPECT_EQ(selector->checkBoxFor("me"), nullptr);
    QWidget *own = selector->rowFor("me");
    ASSERT_NE(own, nullptr);
    QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(5, own->height() / 2));
    QWidget *other = selector->rowFor("b");
    // "b" can be toggled, so this click is ignored because of its button, not because of its row.
    QTest::mouseClick(other, Qt::RightButton, {}, QPoint(5, other->height() / 2));
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(selector->checkBoxFor("unknown"), nullptr);
    EXPECT_EQ(selector->rowFor("unknown"), nullptr);
}

TEST_F(CheckListSelectorTest, TheSearchReportsTrimmedTextAndTheListStatesReplaceEachOther)
{
    selector = make({ "b" }, true);
    QSignalSpy searched(selector.get(), &CheckListSelector::searchChanged);
    EXPECT_EQ(selector->searchField()->placeholderText(), QStringLiteral("Поиск участников..."));
    EXPECT_FALSE(selector->clearButton()->isVisible());
    QTest::keyClicks(selector->searchField(), QStringLiteral(" al"));
    // One report per key, the leading blank included: three keys give three signals, and the last
    // carries "al" without the blank.
    ASSERT_EQ(searched.size(), 3);
    EXPECT_EQ(searched.last().first().toString(), QStringLiteral("al"));
    EXPECT_TRUE(selector->clearButton()->isVisible());
    EXPECT_EQ(selector->clearButton()->toolTip(), QStringLiteral("Очистить поиск"));
    // Clearing by the button is reported as an empty search, unlike the quiet clear further down.
    selector->clearButton()->click();
    EXPECT_EQ(searched.last().first().toString(), QString());
    EXPECT_FALSE(selector->clearButton()->isVisible());
    QTest::keyClicks(selector->searchField(), QStringLiteral("bo"));
    // Taken after the typing, so the comparison below sees just what the quiet clear adds.
    const qsizetype before = searched.size();
    selector->clearSearchQuietly();
    EXPECT_EQ(searched.size(), before) << "a quiet clear reports nothing";
    EXPECT_TRUE(selector->searchField()->text().isEmpty());
    EXPECT_FALSE(selector->clearButton()->isVisible());

    selector->showLoading();
    // Like rows, the spinner is looked for after a turn of the loop.
    time.clock.settle();
    ASSERT_NE(selector->spinner(), nullptr);
    EXPECT_TRUE(selector->spinner()->isVisible());
    EXPECT_EQ(selector->placeholder(), nullptr);

    showRows();
    EXPECT_EQ(selector->spinner(), nullptr);
    // The selection given to make() outlives the loading state: "b" is ticked again when rows
    // return, without being set anew.
    EXPECT_TRUE(selector->checkBoxFor("b")->isChecked());
    for (const QWidget *row : { selector->rowFor("a"), selector->rowFor("me"), selector->rowFor("b") })
        EXPECT_EQ(row->height(), 40);

    // Markup in a message has to appear as typed, since the text may come from elsewhere, such as
    // an error.
    selector->showMessage(QStringLiteral("<b>нет</b>"), QColor(Qt::red));
    ASSERT_NE(selector->placeholder(), nullptr);
    EXPECT_EQ(selector->placeholder()->text(), QStringLiteral("<b>нет</b>"));
    EXPECT_EQ(selector->placeholder()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(selector->listedIds().isEmpty());
    EXPECT_EQ(selector->rowFor("a"), nullptr);

    selector->showMessage(QStringLiteral("Участники не найдены"));
    EXPECT_EQ(selector->placeholder()->text(), QStringLiteral("Участники не найдены"));
    // The red of the message before must not carry over to one given without a colour.
    EXPECT_TRUE(selector->placeholder()->styleSheet().isEmpty());
}

TEST_F(CheckListSelectorTest, LoadingAndErrorsShowOnlyWhileNothingIsHeld)
{
    struct Case
    {
        const char *name;
        bool nothingHeld;
        bool loading;
        std::optional<QString> error;
        bool shown;
        bool spinner;
        QString placeholder;
    };
    // The first case has both a load and an error: loading wins and the error text stays out of
    // sight. With rows held, neither a load nor an error may take the list's place.
    const std::vector<Case> cases {
        { "loading, nothing held", true, true, QStringLiteral("сбой"), true, true, {} },
        { "failed, nothing held", true, false, QStringLiteral("сбой"), true, false, QStringLiteral("сбой") },
        { "nothing held, nothing wrong", true, false, std::nullopt, false, false, {} },
        { "loading more while rows are held", false, true, std::nullopt, false, false, {} },
        { "failed while rows are held", false, false, QStringLiteral("сбой"), false, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new selector for each case, so a spinner or message from the case before cannot
        // satisfy the checks.
        selector = make({}, true);
        showRows();
        // The result tells the owner whether the list was taken over. Rows are present before each
        // call, so true must have removed them and false must have left them alone.
        EXPECT_EQ(selector->showLoadingOrError(c.nothingHeld, c.loading, c.error), c.shown);
        EXPECT_EQ(selector->spinner() != nullptr, c.spinner);
        EXPECT_EQ(selector->placeholder() ? selector->placeholder()->text() : QString(), c.placeholder);
        EXPECT_EQ(selector->listedIds().isEmpty(), c.shown);
    }
}
