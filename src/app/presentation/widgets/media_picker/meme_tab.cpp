#include "presentation/widgets/media_picker/meme_tab.h"

#include "presentation/providers/meme_provider.h"
#include "presentation/widgets/media_picker/meme_grid_view.h"
#include "presentation/widgets/ui_kit/app_icon.h"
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
    MemeProvider *provider, NetworkImageCache *images, std::function<void(const ContentItem &)> onPick, QWidget *parent)
    : QWidget(parent)
    , _provider(provider)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(8);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("memeSearch"));
    _search->setFixedHeight(kSearchHeight);
    _search->setPlaceholderText(QStringLiteral("Поиск…"));
    _searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    _clear = _search->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clear->setVisible(false);
    layout->addWidget(_search);
    // Every change searches with the whole text; emptying it loads trending at once.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _clear->setVisible(!text.isEmpty());
        if (_provider)
            _provider->search(text);
    });
    connect(_clear, &QAction::triggered, _search, &QLineEdit::clear);

    _stack = new QStackedWidget(this);
    auto *spinnerPage = new QWidget(_stack);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    _spinner = new Spinner(spinnerPage);
    _spinner->setDiameter(28);
    _spinner->setStrokeWidth(3);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _stack->addWidget(spinnerPage);

    _message = new QLabel(_stack);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _stack->addWidget(_message);

    MemeGridView::Actions actions;
    actions.onPick = std::move(onPick);
    actions.onHeart = [this](const ContentItem &item) {
        if (_provider)
            _provider->toggleFavorite(item);
    };
    actions.onNearEnd = [this] {
        if (_provider)
            _provider->loadMore();
    };
    _grid = new MemeGridView(images, std::move(actions), _stack);
    _stack->addWidget(_grid);
    layout->addWidget(_stack, 1);

    if (_provider)
        connect(_provider, &MemeProvider::changed, this, &MemeTab::refresh);
    ThemeController::follow(this, [this] { applyTheme(); });
    applyTheme();
    refresh();
}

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

void MemeTab::refresh()
{
    if (!_provider)
        return;
    const MemeProvider &state = *_provider;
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
        _grid->setItems(state.items(), state.isLoadingMore());
        _stack->setCurrentWidget(_grid);
    }
}

void MemeTab::applyTheme()
{
    const AppThemeData &theme = appTheme(this);
    const QColor muted = theme.appColors.textSecondary;
    _search->setStyleSheet(QStringLiteral("QLineEdit#memeSearch { background: %1; border: none; border-radius: %2px;"
                                          " color: %3; padding: 0 4px; }")
                               .arg(theme.appColors.surfaceMuted.name(QColor::HexArgb))
                               .arg(kSearchRadius)
                               .arg(theme.colorScheme.onSurface.name(QColor::HexArgb)));
    QPalette palette = _search->palette();
    palette.setColor(QPalette::PlaceholderText, muted);
    _search->setPalette(palette);
    const qreal dpr = devicePixelRatioF();
    _searchIcon->setIcon(appIcon(QStringLiteral("emoji_search"), 18, muted, dpr));
    _clear->setIcon(appIcon(QStringLiteral("close"), 16, muted, dpr));
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
}
