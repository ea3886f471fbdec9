#pragma once

#include "domain/entities/content_item.h"
#include "presentation/providers/meme_provider.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class EmojiInputPanelBody;
class MemeTab;
class NetworkImageCache;
class QStackedWidget;
class QTabBar;

// The panel under the composer: emoji, and GIFs and stickers from the
// server's catalogue when the composer was given it. Built afresh at each
// opening, so each opening starts on the emoji tab with empty catalogue
// tabs; a catalogue tab loads on its first visit. Once the server says the
// catalogue is unavailable, only the emoji tab stays for this opening.
class MediaPickerPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 260;
    static constexpr int kRadius = 12;
    enum Tab { tabEmoji = 0, tabGifs = 1, tabStickers = 2 };
    static inline const QString kGifContentType = QStringLiteral("gifs");
    static inline const QString kStickerContentType = QStringLiteral("stickers");

    struct Inputs
    {
        std::function<void(const QString &)> onEmojiSelected;
        std::function<void(const ContentItem &)> onMemeSelected;
        MemeCatalogue catalogue;
        QPointer<NetworkImageCache> images;
    };

    explicit MediaPickerPanel(Inputs inputs, QWidget *parent = nullptr);
    ~MediaPickerPanel() override;

    // Stops both catalogue holders; replies still on their way land nowhere.
    void dispose();

    EmojiInputPanelBody *emojiBody() const { return _emoji; }
    // The tab bar, shown only while the catalogue tabs are offered.
    QTabBar *tabBar() const { return _tabBar; }
    bool showsCatalogueTabs() const;
    int currentTab() const;
    void selectTab(int tab);
    MemeTab *gifTab() const { return _gifTab; }
    MemeTab *stickerTab() const { return _stickerTab; }
    MemeProvider *gifProvider() const { return _gifs; }
    MemeProvider *stickerProvider() const { return _stickers; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onTabChanged(int tab);
    void checkAvailability();

    Inputs _inputs;
    bool _catalogueWired = false;
    bool _catalogueShown = false;
    QTabBar *_tabBar = nullptr;
    QStackedWidget *_stack = nullptr;
    EmojiInputPanelBody *_emoji = nullptr;
    MemeTab *_gifTab = nullptr;
    MemeTab *_stickerTab = nullptr;
    MemeProvider *_gifs = nullptr;
    MemeProvider *_stickers = nullptr;
};
