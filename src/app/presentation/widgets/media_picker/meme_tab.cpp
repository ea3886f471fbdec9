/*
 * Connects a search field and a grid to one MemeProvider and keeps no list of its own. Typing,
 * hearts and scrolling near the end go to the provider; its changed signal brings the result back
 * through refresh, which chooses one of three stacked pages. The first load is not started here
 * but by whoever shows the tab.
 */
#include "presentation/widgets/media_picker/meme_tab.h"

#include "presentation/providers/meme_provider.h"
#include "presentation/widgets/media_picker/meme_grid_view.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/picker_search_field.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

MemeTab::MemeTab(
    MemeProvider &provider, NetworkImageCache *images, std::function<void(const ContentItem &)> onPick, QWidget *parent)
    : QWidget(parent)
    , _provider(provider)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(8);

    const PickerSearchField search
        = PickerSearchField::make(QStringLiteral("memeSearch"), QStringLiteral("Поиск…"), this);
    _search = search.field;
    _searchIcon = search.icon;
    _clear = search.clear;
    layout->addWidget(_search);
    // Every change searches with the whole text; emptying it loads trending at once.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _provider.search(text); });

    _stack = new QStackedWidget(this);
    auto *spinnerPage = new QWidget(_stack);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    _spinner = new Spinner(spinnerPage);
    _spinner->setDiameter(28);
    _spinner->setStrokeWidth(3);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    // The spinner page has to be added first, because refresh selects it by index 0.
    _stack->addWidget(spinnerPage);

    _message = new QLabel(_stack);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _stack->addWidget(_message);

    MemeGridView::Actions actions;
    actions.onPick = std::move(onPick);
    actions.onHeart = [this](const ContentItem &item) { _provider.toggleFavorite(item); };
    actions.onNearEnd = [this] { _provider.loadMore(); };
    _grid = new MemeGridView(images, std::move(actions), _stack);
    _stack->addWidget(_grid);
    layout->addWidget(_stack, 1);

    connect(&_provider, &MemeProvider::changed, this, &MemeTab::refresh);
    ThemeController::follow(this, [this] { applyTheme(); });
    applyTheme();
    // The signal tells of later changes only, so the provider's present state is read once here.
    refresh();
}

// Derived from the page on show, so there is no second state to keep in step.
MemeTab::View MemeTab::view() const
{
    if (_stack->currentWidget() == _grid)
        return View::grid;
    return _stack->currentWidget() == _message ? View::message : View::spinner;
}

QString MemeTab::messageText() const
{
    return view() == View::message ? _message->text() : QString();
}

// The order of the cases matters. Loading shows the spinner only while there are no items, an
// error then wins over items still held, and an empty list counts as nothing found only when
// neither applies.
void MemeTab::refresh()
{
    const MemeProvider &state = _provider;
    // Items already on screen stay while a new list loads.
    if (state.isLoading() && state.items().isEmpty()) {
        _stack->setCurrentIndex(0);
    } else if (state.error()) {
        _message->setText(*state.error());
        _stack->setCurrentWidget(_message);
    } else if (state.items().isEmpty()) {
        _message->setText(kEmptyText);
        _stack->setCurrentWidget(_message);
    } else {
        // Filled before it is brought to the front, so the grid does not appear with its previous
        // items.
        _grid->setItems(state.items(), state.isLoadingMore());
        _stack->setCurrentWidget(_grid);
    }
}

void MemeTab::applyTheme()
{
    const AppThemeData &theme = appTheme(this);
    const QColor muted = theme.appColors.textSecondary;
    // Regroups the three stored pointers into a temporary, as the struct from make() is not kept.
    PickerSearchField { _search, _searchIcon, _clear }.applyTheme(theme, theme.appColors.surfaceMuted);
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
}

#include "moc_meme_tab.cpp"
