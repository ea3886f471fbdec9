#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class Spinner;

// A search field over a scrolled list of rows with a tick each: the body of
// the pickers that choose people or tags. The selection belongs to the owner:
// a toggle reports the new list and the owner shows it back through
// setSelectedIds. What the rows show and where they come from is the owner's.
class CheckListSelector : public QWidget
{
    Q_OBJECT
public:
    // Where a row's tick sits: after what the row shows (the pickers) or before it.
    enum class TickPlace { end, start };

    struct Options
    {
        QString searchPlaceholder;
        QString clearToolTip;
        int rowHeight = 0;
        QStringList selectedIds;
        std::function<void(QStringList)> onSelectionChanged;
        TickPlace tickPlace = TickPlace::end;
    };

    struct Row
    {
        QString id;
        // A row that cannot be toggled shows no tick and ignores clicks.
        bool checkable = true;
        // Fills the row beside its tick; `row` is the parent for what it adds.
        std::function<void(QWidget *row, QHBoxLayout *line)> fill;
    };

    explicit CheckListSelector(Options options, QWidget *parent = nullptr);

    void setSelectedIds(const QStringList &ids);
    const QStringList &selectedIds() const { return _options.selectedIds; }

    // Puts `widget` between the search field and the list.
    void addBelowSearch(QWidget *widget);
    // Empties the search field without reporting it.
    void clearSearchQuietly();

    // What the list shows; each replaces the one before.
    void showLoading();
    void showMessage(const QString &text, const std::optional<QColor> &color = std::nullopt);
    void showRows(const QList<Row> &rows);
    // While nothing is held: the spinner when loading, else `error` in the
    // error colour. False when neither shows, and the rows are due.
    bool showLoadingOrError(bool nothingHeld, bool loading, const std::optional<QString> &error);

    QLineEdit *searchField() const { return _search; }
    QToolButton *clearButton() const { return _clear; }
    // The centred text in place of the list (empty, error), or null.
    QLabel *placeholder() const { return _placeholder; }
    Spinner *spinner() const { return _spinner; }
    // The listed ids, in order.
    QStringList listedIds() const;
    // The row's tick; null for a row that cannot be toggled or an id not listed.
    QCheckBox *checkBoxFor(const QString &id) const;
    QWidget *rowFor(const QString &id) const;

signals:
    // The trimmed search text, on every edit.
    void searchChanged(const QString &text);

private:
    void clearList();
    void toggle(const QString &id);
    void refreshTicks();
    bool eventFilter(QObject *watched, QEvent *event) override;

    Options _options;
    QVBoxLayout *_column = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_clear = nullptr;
    QWidget *_listBody = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QLabel *_placeholder = nullptr;
    Spinner *_spinner = nullptr;
    QList<QPair<QString, QWidget *>> _rows;
};
