#pragma once

#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class ButtonSpinner;
class ErrorMessageBanner;

class AppBarPage;
class AppButton;
class AppSwitch;
class AppTextField;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// Pieces the integration pages share: colours with a meaning, Russian times
// and plurals, badges, framed rows, the list states and the clipboard.
namespace integration_view {

QColor successColor();
QColor warningColor();
QColor errorColor();
QColor accentColor();
QColor mutedColor(const QWidget *widget = nullptr);

// "только что", "N мин назад", "N ч назад", "N дн назад", else "d MMM".
QString relativeTime(const QDateTime &moment, const QDateTime &now);
// The moment in local time with a pattern of the Russian locale.
QString ruDate(const QDateTime &moment, const QString &pattern);
// "канал выбран", "канала выбрано", "каналов выбрано".
QString channelsChosenWord(int count);
// "канал", "канала", "каналов".
QString channelNoun(int count);
// The host of an address, or nothing when it has none.
std::optional<QString> hostOf(const QString &address);

QLabel *label(const QString &text, QWidget *parent = nullptr, std::optional<QColor> color = std::nullopt,
    int pointDelta = 0, bool bold = false);
QLabel *sectionHeader(const QString &text, QWidget *parent = nullptr);
// A small dot and a short text in one colour.
QWidget *statusBadge(const QString &text, const QColor &color, QWidget *parent = nullptr);
// Puts the full value on the clipboard marked as a secret, so clipboard
// managers skip it, and clears it after a minute if it still holds it.
void copySecret(const QString &value);
void copyText(const QString &value);
inline constexpr qint64 kSecretClipboardMs = 60'000;
inline constexpr qint64 kNoticeMs = 4000;

// The trimmed text, or nothing when it is blank.
std::optional<QString> emptyToNull(const QString &text);
// A scrolling body for the page; `content` gets the widget the column lays out.
QVBoxLayout *scrollingColumn(AppBarPage *page, QWidget **content, int maxWidth = 0);
// A centred error icon, the text and "Повторить" in `column`.
void addErrorState(QVBoxLayout *column, QWidget *host, const QString &text, std::function<void()> retry);
// A centred spinner in `column`.
void addLoadingState(QVBoxLayout *column, QWidget *host);
// A caption above a field, the field and an optional helper text under it.
AppTextField *captionedField(QVBoxLayout *column, QWidget *parent, const QString &caption, const QString &hint,
    const QString &helper = {}, int maxLength = 0);

// The end of a form: the error banner (hidden), the full-width submit button
// 50 high with its spinner, and the stretch under them.
struct FormFooter
{
    ErrorMessageBanner *errorBanner = nullptr;
    AppButton *submit = nullptr;
    ButtonSpinner *spinner = nullptr;
};
FormFooter addFormFooter(QVBoxLayout *column, QWidget *host, const QString &submitText, const QString &objectName);
// The texts of the labels of each tile named `tileName` under `root`, joined
// with " | ", one entry a tile, leaving out tiles on their way out.
QStringList tileTexts(const QWidget *root, const QString &tileName);

} // namespace integration_view

// A framed, rounded row or tile that reports a click anywhere on it.
class IntegrationTile : public QFrame
{
    Q_OBJECT
public:
    explicit IntegrationTile(QWidget *parent = nullptr);
    void setBorder(const QColor &color, int width);
    void setFill(const QColor &color);
    void setClickable(bool clickable);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> _border;
    std::optional<QColor> _fill;
    int _borderWidth = 1;
    bool _clickable = true;
};

// A framed row with a title, a subtitle and a switch at the end.
class IntegrationSwitchRow : public IntegrationTile
{
    Q_OBJECT
public:
    explicit IntegrationSwitchRow(QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle, std::optional<QColor> subtitleColor = std::nullopt);
    AppSwitch *toggle() const { return _switch; }
    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }

private:
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    AppSwitch *_switch = nullptr;
};

// The "#" tile that opens the channel sheet: "Все каналы пространства" or the
// count and its word.
class ChannelPickerTile : public IntegrationTile
{
    Q_OBJECT
public:
    explicit ChannelPickerTile(QWidget *parent = nullptr);
    void setCount(int count);
    QLabel *textLabel() const { return _text; }

private:
    QLabel *_text = nullptr;
};

// One card a list may show: its record's id, a key that changes whenever
// anything the card shows changes, its shape (cards of one shape are equally
// tall at one width: their texts keep to one line) and how to make it.
struct IntegrationCardEntry
{
    QString id;
    size_t key = 0;
    int shape = 0;
    std::function<IntegrationTile *()> make;
};

// The cards of a long list, placed without a layout: a shape's height is
// measured once per width, the offsets are summed, and only cards within a
// screen of the visible part of the enclosing scroll area exist. A card whose
// id and key are unchanged is kept, so an update to one record makes one card.
class IntegrationCardColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGap = 8;

    explicit IntegrationCardColumn(QWidget *parent = nullptr);
    void setEntries(QList<IntegrationCardEntry> entries);
    // The cards that exist, in list order.
    QList<IntegrationTile *> builtCards() const;
    int count() const { return static_cast<int>(_entries.size()); }
    // Cards made since the column was created, probes included.
    int madeCount() const { return _made; }
    QSize sizeHint() const override { return QSize(0, _total); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Built
    {
        size_t key = 0;
        IntegrationTile *card = nullptr;
    };
    int placingWidth() const;
    int heightOf(const IntegrationCardEntry &entry);
    void place();
    void buildNearView();
    void drop(IntegrationTile *card);

    QList<IntegrationCardEntry> _entries;
    QList<int> _offsets;
    QHash<int, int> _heights;
    int _heightsWidth = -1;
    int _total = 0;
    int _made = 0;
    QPointer<QScrollArea> _scroll;
    QHash<QString, Built> _built;
};

// What a list tab shows: a spinner, an error with "Повторить", an empty view
// or the cards, with an extended floating button over the list.
class IntegrationListFrame : public QWidget
{
    Q_OBJECT
public:
    IntegrationListFrame(const QString &fabText, QWidget *parent = nullptr);
    // The empty view: an icon name, a title, a text and a button.
    void setEmpty(const QString &iconName, const QString &title, const QString &text, const QString &buttonText);
    void showLoading();
    void showError(const QString &text);
    void showEmpty();
    // The cards in list order; those near the view are made.
    void showCards(QList<IntegrationCardEntry> entries);

    enum class Shown { loading, error, empty, list };
    Shown shown() const { return _shown; }
    QLabel *errorLabel() const { return _errorText; }
    AppButton *retryButton() const { return _retry; }
    AppButton *emptyButton() const { return _emptyButton; }
    AppButton *floatingButton() const { return _fab; }
    QWidget *listBody() const { return _listBody; }
    IntegrationCardColumn *cardColumn() const { return _cards; }

signals:
    void retryRequested();
    void createRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeFab();

    QStackedWidget *_stack = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_error = nullptr;
    QLabel *_errorText = nullptr;
    AppButton *_retry = nullptr;
    QWidget *_empty = nullptr;
    QLabel *_emptyIcon = nullptr;
    QLabel *_emptyTitle = nullptr;
    QLabel *_emptyText = nullptr;
    AppButton *_emptyButton = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_listBody = nullptr;
    IntegrationCardColumn *_cards = nullptr;
    AppButton *_fab = nullptr;
    Shown _shown = Shown::loading;
};
