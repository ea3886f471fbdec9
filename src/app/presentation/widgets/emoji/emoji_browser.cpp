/*
 * Assembles the search field, category tabs and emoji grid, and connects them through one state
 * object. Typing and tab clicks only change the state; its changed signal runs refresh, which
 * copies the result back into the widgets. A picked emoji takes the other direction, from the grid
 * through a callback to the owner. The state is created before the tabs because they read the
 * selected category from it.
 */
#include "presentation/widgets/emoji/emoji_browser.h"

#include "core/emoji/emoji_data_set.h"
#include "presentation/widgets/emoji/emoji_browser_state.h"
#include "presentation/widgets/emoji/emoji_grid_view.h"
#include "presentation/widgets/emoji/emoji_picker_category_tab.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/picker_search_field.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

QString EmojiBrowser::categorySymbol(EmojiCategory category)
{
    switch (category) {
    case EmojiCategory::smileysPeople:
        return QStringLiteral("emoji_tab_smileys");
    case EmojiCategory::animalsNature:
        return QStringLiteral("emoji_tab_animals");
    case EmojiCategory::foodDrink:
        return QStringLiteral("emoji_tab_food");
    case EmojiCategory::activities:
        return QStringLiteral("emoji_tab_activities");
    case EmojiCategory::travelPlaces:
        return QStringLiteral("emoji_tab_travel");
    case EmojiCategory::objects:
        return QStringLiteral("emoji_tab_objects");
    case EmojiCategory::symbols:
        return QStringLiteral("emoji_tab_symbols");
    case EmojiCategory::flags:
        return QStringLiteral("emoji_tab_flags");
    }
    // Reached only for a value outside the listed enumerators; the result is then a null string.
    return {};
}

// The empty search argument makes the state fall back to the data set's own search. State, layout
// and widgets are parented to the browser, so Qt deletes them with it.
EmojiBrowser::EmojiBrowser(const Options &options, std::function<void(const QString &)> onEmojiSelected,
    const EmojiDataSet &dataSet, QWidget *parent)
    : QWidget(parent)
    , _options(options)
    , _onEmojiSelected(std::move(onEmojiSelected))
    , _state(new EmojiBrowserState(dataSet, {}, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const PickerSearchField search = PickerSearchField::make(QStringLiteral("emojiSearch"), _options.searchHint, this);
    _search = search.field;
    _searchIcon = search.icon;
    _clear = search.clear;
    _search->setFont(appFont(kSearchTextPixelSize));
    _clear->setObjectName(QStringLiteral("emojiSearchClear"));
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _state->setSearchText(text); });
    layout->addWidget(_search);

    _tabScroll = new QScrollArea(this);
    _tabScroll->setObjectName(QStringLiteral("emojiTabs"));
    _tabScroll->setFixedHeight(kTabStripHeight);
    _tabScroll->setFrameShape(QFrame::NoFrame);
    _tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip widget grow to the width of the scroll area; the stretch added after the tabs
    // then takes up the spare room and keeps them at the left.
    _tabScroll->setWidgetResizable(true);
    auto *strip = new QWidget(_tabScroll);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (EmojiCategory category : kEmojiCategories) {
        // The category is captured by value, since the loop variable is gone by the time a tab is
        // clicked. Tabs are appended in the order of kEmojiCategories, which refresh relies on to
        // pair them by position.
        auto *tab = new EmojiPickerCategoryTab(
            categorySymbol(category), category == _state->selectedCategory(),
            [this, category] { _state->selectCategory(category); }, strip);
        _tabs.append(tab);
        row->addWidget(tab);
    }
    row->addStretch(1);
    _tabScroll->setWidget(strip);
    // Wheel events over a scroll area are delivered to its viewport, so the filter has to sit
    // there rather than on the scroll area.
    _tabScroll->viewport()->installEventFilter(this);
    layout->addWidget(_tabScroll);

    _grid = new EmojiGridView(_options.cellExtent, this);
    _grid->setObjectName(QStringLiteral("emojiGrid"));
    _grid->setEmptyText(_options.emptyText);
    _grid->setOnEmojiSelected([this](const QString &emoji) {
        // Calling an empty std::function would throw, so a browser without a callback ignores the
        // pick.
        if (_onEmojiSelected)
            _onEmojiSelected(emoji);
    });
    layout->addWidget(_grid, 1);

    connect(_state, &EmojiBrowserState::changed, this, &EmojiBrowser::refresh);
    ThemeController::follow(this, [this] { applyTheme(); });
    applyTheme();
    // The state emits nothing for its starting values, so the first fill of the grid has to be
    // requested here.
    refresh();
}

EmojiBrowser::~EmojiBrowser() = default;

bool EmojiBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // The strip has no scroll bar to spare in its 32 px: a wheel turn scrolls it sideways.
    if (watched == _tabScroll->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        QScrollBar *bar = _tabScroll->horizontalScrollBar();
        // A horizontal delta wins over a vertical one. One usual wheel notch is 120, so turning
        // down gives -120 / 4 = -30 and moves the strip 30 px to the right; the scroll bar clamps
        // the value at both ends.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 4);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Defined here because converting to QWidget needs the full QScrollArea type, which the header
// only declares.
QWidget *EmojiBrowser::tabStrip() const
{
    return _tabScroll;
}

// Safe to run repeatedly: it derives everything from the state and keeps no memory of what
// changed.
void EmojiBrowser::refresh()
{
    _tabScroll->setVisible(!_state->searching());
    for (int i = 0; i < _tabs.size(); ++i)
        _tabs.at(i)->setSelected(kEmojiCategories.at(i) == _state->selectedCategory());
    const QStringList visible = _state->visibleEmoji();
    // setEmoji scrolls back to the top and drops the hover, so an unchanged list is not set again.
    // Selecting a tab while results are showing, for instance, leaves the grid where it was.
    if (visible != _grid->emoji())
        _grid->setEmoji(visible);
    _grid->setShowEmptyText(_state->showsNoResults());
}

void EmojiBrowser::applyTheme()
{
    const AppThemeData &theme = appTheme(this);
    // Rebuilds the small helper from the three stored pointers to reuse its styling; their order
    // must follow its members: field, icon, clear action.
    PickerSearchField { _search, _searchIcon, _clear }.applyTheme(theme, theme.components.inputFill);
    // The selectors depend on the object name given in the constructor. The two child steps lead
    // through the viewport to the strip widget.
    _tabScroll->setStyleSheet(QStringLiteral("QScrollArea#emojiTabs, QScrollArea#emojiTabs > QWidget > QWidget"
                                             " { background: transparent; }"));
}

#include "moc_emoji_browser.cpp"
