/*
 * Builds the picker from a tab bar and a stack whose pages share one index, so a tab number goes
 * straight from one to the other. Tab changes reach the stack through onTabChanged, which also
 * starts the first load of a catalogue page. The two MemeProvider holders report back through
 * checkAvailability, which can withdraw the catalogue pages. Without a wired catalogue the holders
 * and their tabs stay null and the stack has the emoji page alone.
 */
#include "presentation/widgets/media_picker/media_picker_panel.h"

#include "core/time/clock.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/media_picker/meme_tab.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

// The catalogue is asked through _inputs, not the parameter, which has been moved from by then.
// This relies on _inputs being declared before both flags.
MediaPickerPanel::MediaPickerPanel(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _catalogueWired(_inputs.catalogue.isWired())
    , _catalogueShown(_catalogueWired)
{
    setObjectName(QStringLiteral("mediaPickerPanel"));
    setFixedHeight(kHeight);
    auto *layout = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    _tabBar = new QTabBar(this);
    _tabBar->setObjectName(QStringLiteral("mediaPickerTabs"));
    _tabBar->setExpanding(true);
    _tabBar->setDrawBase(false);
    // The order here must match the Tab enum and the order in which pages join the stack.
    _tabBar->addTab(QStringLiteral("Эмодзи"));
    _tabBar->addTab(QStringLiteral("GIF"));
    _tabBar->addTab(QStringLiteral("Стикеры"));
    layout->addWidget(_tabBar);

    _stack = new QStackedWidget(this);
    _emoji = new EmojiInputPanelBody(
        [this](const QString &emoji) {
            if (_inputs.onEmojiSelected)
                _inputs.onEmojiSelected(emoji);
        },
        _stack);
    _stack->addWidget(_emoji);
    layout->addWidget(_stack, 1);

    if (_catalogueWired) {
        // Nothing loads until a catalogue tab is first shown.
        // The holders keep the clock of the window the panel opens in.
        _gifs = new MemeProvider(Clock::of(this), _inputs.catalogue, this);
        _stickers = new MemeProvider(Clock::of(this), _inputs.catalogue, this);
        const auto pick = [this](const ContentItem &item) {
            if (_inputs.onMemeSelected)
                _inputs.onMemeSelected(item);
        };
        // The tabs keep references to the holders, so the holders must outlive them.
        _gifTab = new MemeTab(*_gifs, _inputs.images, pick, _stack);
        _stickerTab = new MemeTab(*_stickers, _inputs.images, pick, _stack);
        _stack->addWidget(_gifTab);
        _stack->addWidget(_stickerTab);
        connect(_gifs, &MemeProvider::changed, this, &MediaPickerPanel::checkAvailability);
        connect(_stickers, &MemeProvider::changed, this, &MediaPickerPanel::checkAvailability);
        connect(_tabBar, &QTabBar::currentChanged, this, &MediaPickerPanel::onTabChanged);
    }
    _tabBar->setVisible(_catalogueShown);
}

MediaPickerPanel::~MediaPickerPanel()
{
    dispose();
}

// Both holders are null when no catalogue was wired. The destructor calls this too, so after an
// explicit call it runs a second time.
void MediaPickerPanel::dispose()
{
    if (_gifs)
        _gifs->dispose();
    if (_stickers)
        _stickers->dispose();
}

bool MediaPickerPanel::showsCatalogueTabs() const
{
    return _catalogueShown;
}

int MediaPickerPanel::currentTab() const
{
    return _stack->currentIndex();
}

// Goes through the tab bar, so a programmatic choice takes the same path through onTabChanged as a
// click.
void MediaPickerPanel::selectTab(int tab)
{
    if (!_catalogueShown && tab != tabEmoji)
        return;
    _tabBar->setCurrentIndex(tab);
}

void MediaPickerPanel::onTabChanged(int tab)
{
    if (!_catalogueShown && tab != tabEmoji)
        return;
    _stack->setCurrentIndex(tab);
    if (tab == tabEmoji)
        return;
    MemeProvider &provider = tab == tabGifs ? *_gifs : *_stickers;
    // A tab that shows items keeps them; an empty or failed one tries again.
    if (provider.items().isEmpty() && !provider.isLoading())
        provider.initialize(tab == tabGifs ? kGifContentType : kStickerContentType);
}

// One unavailable holder is enough to withdraw both tabs, and nothing sets the flag back.
void MediaPickerPanel::checkAvailability()
{
    if (!_catalogueShown || (_gifs->isAvailable() && _stickers->isAvailable()))
        return;
    // Cleared before the tab bar moves, since that move calls onTabChanged, which reads it.
    _catalogueShown = false;
    _tabBar->hide();
    _tabBar->setCurrentIndex(tabEmoji);
    _stack->setCurrentIndex(tabEmoji);
}

void MediaPickerPanel::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    painter.setBrush(theme.colorScheme.surface);
    // The half-pixel inset puts the 1 px pen's centre line in the middle of the edge pixels, so
    // the border is neither cut nor smeared over two pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

#include "moc_media_picker_panel.cpp"
