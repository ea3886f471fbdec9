#pragma once

#include "domain/entities/content_item.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class MemeGridView;
class MemeProvider;
class NetworkImageCache;
class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class Spinner;

// One catalogue tab of the media picker: a search field over the grid of
// its state holder's items, or a spinner, the error, or "nothing found".
class MemeTab : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("Ничего не найдено");

    enum class View { spinner, message, grid };

    MemeTab(MemeProvider &provider, NetworkImageCache *images, std::function<void(const ContentItem &)> onPick,
        QWidget *parent = nullptr);

    QLineEdit *searchField() const { return _search; }
    QAction *clearAction() const { return _clear; }
    MemeGridView *grid() const { return _grid; }
    View view() const;
    QString messageText() const;

private:
    void refresh();
    void applyTheme();

    // Owned by the picker panel, which deletes the tabs first.
    MemeProvider &_provider;
    QLineEdit *_search = nullptr;
    QAction *_searchIcon = nullptr;
    QAction *_clear = nullptr;
    QStackedWidget *_stack = nullptr;
    Spinner *_spinner = nullptr;
    QLabel *_message = nullptr;
    MemeGridView *_grid = nullptr;
};
