#pragma once

#include "core/emoji/emoji_category.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class EmojiBrowserState;
class EmojiDataSet;
class EmojiGridView;
class EmojiPickerCategoryTab;
class QAction;
class QLineEdit;
class QScrollArea;

// The searchable emoji grid shared by the composer's emoji panel and the
// reaction picker: a search field, a strip of category tabs (hidden while
// search results show) and the grid.
class EmojiBrowser : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString searchHint;
        QString emptyText;
        // Inner width per grid column.
        int cellExtent = 42;
    };

    static constexpr int kSearchTextPixelSize = 14;
    static constexpr int kTabStripHeight = 32;

    // The tab symbol of each category, in tab order.
    static QString categorySymbol(EmojiCategory category);

    // `dataSet` must outlive the browser.
    EmojiBrowser(const Options &options, std::function<void(const QString &)> onEmojiSelected,
        const EmojiDataSet &dataSet, QWidget *parent = nullptr);
    ~EmojiBrowser() override;

    EmojiBrowserState *state() const { return _state; }
    QLineEdit *searchField() const { return _search; }
    QAction *clearAction() const { return _clear; }
    QWidget *tabStrip() const;
    QList<EmojiPickerCategoryTab *> tabs() const { return _tabs; }
    EmojiGridView *grid() const { return _grid; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void applyTheme();

    Options _options;
    std::function<void(const QString &)> _onEmojiSelected;
    EmojiBrowserState *_state = nullptr;
    QLineEdit *_search = nullptr;
    QAction *_searchIcon = nullptr;
    QAction *_clear = nullptr;
    QScrollArea *_tabScroll = nullptr;
    QList<EmojiPickerCategoryTab *> _tabs;
    EmojiGridView *_grid = nullptr;
};
