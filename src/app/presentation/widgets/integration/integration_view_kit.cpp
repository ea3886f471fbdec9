/*
 * Builds the shared parts of the integration pages: text and colour helpers, form pieces,
 * clickable tiles and a list that makes its cards only near the visible area. IntegrationListFrame
 * switches between loading, error, empty and list pages and hands card entries to
 * IntegrationCardColumn. The column measures one height per shape, sums the offsets, then builds,
 * keeps or drops cards by id and key. Scrolling, resizing and showing lead back to the same build
 * step, which relies on offsets that match the current entries.
 */
#include "presentation/widgets/integration/integration_view_kit.h"

#include "core/time/clock.h"
#include "core/utils/russian_plural.h"
#include "domain/entities/outgoing_webhook.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/near_view_rows.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace integration_view {

QColor successColor()
{
    // fromRgba keeps the alpha byte of the constant, which the plain QColor constructor from a
    // QRgb would ignore.
    return QColor::fromRgba(integration_colors::kSuccess);
}
QColor warningColor()
{
    return QColor::fromRgba(integration_colors::kWarning);
}
QColor errorColor()
{
    return QColor::fromRgba(integration_colors::kError);
}
QColor accentColor()
{
    return QColor::fromRgba(integration_colors::kAccent);
}
QColor mutedColor(const QWidget *widget)
{
    return appColors(widget).textSecondary;
}

QString relativeTime(const QDateTime &moment, const QDateTime &now)
{
    // Each unit is cut down to whole steps: 59 seconds give 0 minutes, 90 minutes give 1 hour and
    // 47 hours give 1 day. A moment later than `now` gives a negative count and so reads as just
    // now. From 7 full days on the date is shown.
    const qint64 minutes = moment.secsTo(now) / 60;
    if (minutes < 1)
        return QStringLiteral("только что");
    if (minutes < 60)
        return QStringLiteral("%1 мин назад").arg(minutes);
    if (minutes / 60 < 24)
        return QStringLiteral("%1 ч назад").arg(minutes / 60);
    if (minutes / (60 * 24) < 7)
        return QStringLiteral("%1 дн назад").arg(minutes / (60 * 24));
    return ruDate(moment, QStringLiteral("d MMM"));
}

QString ruDate(const QDateTime &moment, const QString &pattern)
{
    return QLocale(QStringLiteral("ru_RU")).toString(moment.toLocalTime(), pattern);
}

QString channelsChosenWord(int count)
{
    // The forms go in the order one, few, many, as after 1, 3 and 5.
    return russian_plural::word(
        count, QStringLiteral("канал выбран"), QStringLiteral("канала выбрано"), QStringLiteral("каналов выбрано"));
}

QString channelNoun(int count)
{
    return russian_plural::word(count, QStringLiteral("канал"), QStringLiteral("канала"), QStringLiteral("каналов"));
}

std::optional<QString> hostOf(const QString &address)
{
    // A bare host name without a scheme parses as a path, so its host is empty and the result is
    // nothing.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().trimmed().isEmpty())
        return std::nullopt;
    return url.host();
}

QLabel *label(const QString &text, QWidget *parent, std::optional<QColor> color, int pointDelta, bool bold)
{
    auto *item = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup in names or server texts as rich text.
    item->setTextFormat(Qt::PlainText);
    QString style;
    // HexArgb carries the alpha into the style sheet; the default name() would drop it.
    if (color)
        style += QStringLiteral("color: %1;").arg(color->name(QColor::HexArgb));
    if (!style.isEmpty())
        item->setStyleSheet(style);
    // The font is left to the theme unless a change is asked for. For a font sized in pixels a
    // delta is scaled by 4/3 in whole numbers, so 3 adds 4 pixels and -1 takes away 1. The lower
    // limits, 6 points or 8 pixels, keep a negative delta from making the text unreadable or the
    // size invalid.
    if (pointDelta != 0 || bold) {
        QFont font = item->font();
        // The theme sizes its fonts in pixels or points; a delta counts in points.
        if (pointDelta != 0 && font.pointSizeF() > 0)
            font.setPointSizeF(std::max(6.0, font.pointSizeF() + pointDelta));
        else if (pointDelta != 0 && font.pixelSize() > 0)
            font.setPixelSize(std::max(8, font.pixelSize() + pointDelta * 4 / 3));
        font.setBold(bold);
        item->setFont(font);
    }
    return item;
}

QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    QLabel *header = label(text, parent, std::nullopt, 1, true);
    header->setContentsMargins(0, 12, 0, 4);
    return header;
}

QWidget *statusBadge(const QString &text, const QColor &color, QWidget *parent)
{
    auto *badge = new QWidget(parent);
    badge->setObjectName(QStringLiteral("statusBadge"));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *dot = new QLabel(QStringLiteral("●"), badge);
    dot->setStyleSheet(QStringLiteral("color: %1; font-size: 8px;").arg(color.name()));
    row->addWidget(dot);
    QLabel *caption = label(text, badge, color, -1);
    caption->setObjectName(QStringLiteral("statusText"));
    row->addWidget(caption);
    badge->setAccessibleName(text);
    return badge;
}

namespace integration_view_kit_local {
QMimeData *mimeFor(const QString &value, bool secret)
{
    auto *data = new QMimeData;
    // The value is also ordinary text, so pasting works as usual; the hint is only an extra format
    // beside it.
    data->setText(value);
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return data;
}
} // namespace integration_view_kit_local
using namespace integration_view_kit_local;

void copySecret(const QString &value)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mimeFor(value, true));
    // The lambda holds its own copy of the value, since the caller's reference may be gone by
    // then. Comparing before clearing spares whatever the user has copied in the meantime.
    Timer::singleShot(kSecretClipboardMs, clipboard, [value] {
        QClipboard *now = QGuiApplication::clipboard();
        if (now->text() == value)
            now->clear();
    });
}

void copyText(const QString &value)
{
    QGuiApplication::clipboard()->setMimeData(mimeFor(value, false));
}

std::optional<QString> emptyToNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QVBoxLayout *scrollingColumn(AppBarPage *page, QWidget **content, int maxWidth)
{
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The outer widget fills the viewport, and the content inside it may be capped at `maxWidth`.
    // On a wider page the layout then centres the content instead of stretching it. With
    // `maxWidth` 0 the content takes the full width.
    auto *outer = new QWidget(scroll);
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    *content = new QWidget(outer);
    if (maxWidth > 0)
        (*content)->setMaximumWidth(maxWidth);
    centre->addWidget(*content);
    auto *column = new QVBoxLayout(*content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(8);
    // The outer widget already has its layout here, which QScrollArea needs in order to show it.
    scroll->setWidget(outer);
    page->setBody(scroll);
    return column;
}

void addErrorState(QVBoxLayout *column, QWidget *host, const QString &text, std::function<void()> retry)
{
    // This stretch and the one at the end share the free height equally, which centres the group
    // vertically.
    column->addStretch();
    auto *icon = new QLabel(host);
    icon->setPixmap(appIconPixmap(QStringLiteral("error"), 40, errorColor()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *message = label(text, host);
    message->setObjectName(QStringLiteral("deliveryError"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    auto *button = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::text, host);
    column->addWidget(button, 0, Qt::AlignHCenter);
    // With `host` as the context the connection ends when the host is destroyed, so the callback
    // can't run on a page that is gone.
    QObject::connect(button, &QPushButton::clicked, host, std::move(retry));
    column->addStretch();
}

void addLoadingState(QVBoxLayout *column, QWidget *host)
{
    column->addStretch();
    column->addWidget(new Spinner(host), 0, Qt::AlignCenter);
    column->addStretch();
}

AppTextField *captionedField(QVBoxLayout *column, QWidget *parent, const QString &caption, const QString &hint,
    const QString &helper, int maxLength)
{
    column->addWidget(label(caption, parent, std::nullopt, -1, true));
    auto *field = new AppTextField(parent);
    field->setPlaceholderText(hint);
    // A `maxLength` of 0 leaves the field's own limit as it is.
    if (maxLength > 0)
        field->lineEdit()->setMaxLength(maxLength);
    column->addWidget(field);
    if (!helper.isEmpty())
        column->addWidget(label(helper, parent, mutedColor(parent), -2));
    return field;
}

FormFooter addFormFooter(QVBoxLayout *column, QWidget *host, const QString &submitText, const QString &objectName)
{
    FormFooter footer;
    footer.errorBanner = new ErrorMessageBanner(QString(), host);
    footer.errorBanner->hide();
    column->addWidget(footer.errorBanner);
    footer.submit = new AppButton(submitText, AppButton::Variant::filled, host);
    footer.submit->setObjectName(objectName);
    footer.submit->setMinimumHeight(50);
    footer.spinner = new ButtonSpinner(footer.submit, ButtonSpinner::Place::label);
    column->addWidget(footer.submit);
    column->addStretch();
    return footer;
}

QStringList tileTexts(const QWidget *root, const QString &tileName)
{
    QStringList texts;
    for (const QWidget *tile : root->findChildren<QWidget *>(tileName)) {
        // A tile marked with the `dying` property still exists as a child, so it has to be skipped
        // by hand.
        if (tile->property("dying").toBool())
            continue;
        QStringList parts;
        for (const QLabel *item : tile->findChildren<QLabel *>()) {
            // Labels that hold only a pixmap have an empty text, so icons add no blank parts to
            // the joined line.
            if (!item->text().isEmpty())
                parts << item->text();
        }
        texts << parts.join(QStringLiteral(" | "));
    }
    return texts;
}

} // namespace integration_view

using namespace integration_view;

IntegrationTile::IntegrationTile(QWidget *parent)
    : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
    // WA_Hover makes Qt repaint the tile when the pointer enters or leaves; paintEvent relies on
    // this to draw and remove the hover tint.
    setAttribute(Qt::WA_Hover);
}

void IntegrationTile::setBorder(const QColor &color, int width)
{
    _border = color;
    _borderWidth = width;
    update();
}

void IntegrationTile::setFill(const QColor &color)
{
    _fill = color;
    update();
}

void IntegrationTile::setClickable(bool clickable)
{
    _clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void IntegrationTile::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // A press that is dragged off the tile and released outside doesn't count as a click. The
    // signal comes last because a handler may rebuild the list and drop this very tile.
    if (_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void IntegrationTile::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeData &theme = appTheme(this);
    // Unset colours are looked up at each paint, so a tile without its own fill or border follows
    // the current theme.
    QColor fill = _fill.value_or(theme.colorScheme.surfaceContainerLow);
    if (_clickable && underMouse())
        fill = blendColor(fill, theme.colorScheme.onSurface, 0.05);
    painter.setBrush(fill);
    painter.setPen(QPen(_border.value_or(theme.colorScheme.outlineVariant), _borderWidth));
    // A pen is drawn centred on its path, so half its width would fall outside the widget and be
    // clipped. Moving the rectangle in by half keeps the whole stroke visible: a width of 2 gives
    // an inset of 1.
    const qreal inset = _borderWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
}

IntegrationSwitchRow::IntegrationSwitchRow(QWidget *parent)
    : IntegrationTile(parent)
{
    // The row itself doesn't react to clicks or hover; only the switch does.
    setClickable(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = label(QString(), this, std::nullopt, 0, true);
    _subtitle = label(QString(), this, mutedColor(this), -1);
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _switch = new AppSwitch(this);
    row->addWidget(_switch);
}

void IntegrationSwitchRow::setTexts(const QString &title, const QString &subtitle, std::optional<QColor> subtitleColor)
{
    _title->setText(title);
    _subtitle->setText(subtitle);
    // The style is replaced on each call, so leaving out the colour brings back the muted one
    // after a coloured subtitle.
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(subtitleColor.value_or(mutedColor(this)).name()));
}

ChannelPickerTile::ChannelPickerTile(QWidget *parent)
    : IntegrationTile(parent)
{
    setObjectName(QStringLiteral("channelPickerTile"));
    setMinimumHeight(48);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    auto *hash = new QLabel(this);
    hash->setPixmap(appIconPixmap(QStringLiteral("tag_hash"), 20, mutedColor(this)));
    row->addWidget(hash);
    _text = label(QString(), this);
    row->addWidget(_text, 1);
    auto *arrow = new QLabel(this);
    arrow->setPixmap(appIconPixmap(QStringLiteral("chevron_right"), 20, mutedColor(this)));
    row->addWidget(arrow);
    setCount(0);
}

void ChannelPickerTile::setCount(int count)
{
    // Zero stands for no restriction, not for an empty choice. A count of 3 reads "3 канала
    // выбрано".
    _text->setText(count == 0 ? QStringLiteral("Все каналы пространства")
                              : QStringLiteral("%1 %2").arg(count).arg(channelsChosenWord(count)));
}

IntegrationListFrame::IntegrationListFrame(const QString &fabText, QWidget *parent)
    : QWidget(parent)
{
    // The four pages live in the stack, while the floating button is a child of the frame itself,
    // so it can lie over the list without taking room in a layout.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    root->addWidget(_stack);

    _loading = new QWidget(_stack);
    auto *loadingColumn = new QVBoxLayout(_loading);
    auto *spinner = new Spinner(_loading);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(_loading);

    _error = new QWidget(_stack);
    auto *errorColumn = new QVBoxLayout(_error);
    errorColumn->addStretch();
    auto *errorIcon = new QLabel(_error);
    QColor iconColor = errorColor();
    iconColor.setAlphaF(0.7);
    errorIcon->setPixmap(appIconPixmap(QStringLiteral("error"), 48, iconColor));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    _errorText = label(QString(), _error);
    _errorText->setObjectName(QStringLiteral("listErrorText"));
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(_errorText);
    _retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::text, _error);
    errorColumn->addWidget(_retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    connect(_retry, &QPushButton::clicked, this, &IntegrationListFrame::retryRequested);
    _stack->addWidget(_error);

    _empty = new QWidget(_stack);
    auto *emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->addStretch();
    _emptyIcon = new QLabel(_empty);
    emptyColumn->addWidget(_emptyIcon, 0, Qt::AlignHCenter);
    _emptyTitle = label(QString(), _empty, std::nullopt, 3, true);
    _emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_emptyTitle);
    _emptyText = label(QString(), _empty, mutedColor(this));
    _emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_emptyText);
    _emptyButton = new AppButton(QString(), AppButton::Variant::filled, _empty);
    _emptyButton->setIconName(QStringLiteral("add"));
    emptyColumn->addSpacing(12);
    emptyColumn->addWidget(_emptyButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    // This button and the floating one emit the same signal, so the owner handles creation in one
    // place.
    connect(_emptyButton, &QPushButton::clicked, this, &IntegrationListFrame::createRequested);
    _stack->addWidget(_empty);

    _scroll = new QScrollArea(_stack);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _listBody = new QWidget(_scroll);
    _listBody->setObjectName(QStringLiteral("integrationListBody"));
    auto *listColumn = new QVBoxLayout(_listBody);
    // The bottom margin lets the last card scroll clear of the floating button: 44 of height and
    // 24 of distance make 68, which leaves 20 to spare.
    listColumn->setContentsMargins(16, 16, 16, 88);
    _cards = new IntegrationCardColumn(_listBody);
    listColumn->addWidget(_cards);
    listColumn->addStretch();
    _scroll->setWidget(_listBody);
    _stack->addWidget(_scroll);

    _fab = new AppButton(fabText, AppButton::Variant::filled, this);
    _fab->setObjectName(QStringLiteral("integrationFab"));
    _fab->setIconName(QStringLiteral("add"));
    _fab->setMinimumHeight(44);
    connect(_fab, &QPushButton::clicked, this, &IntegrationListFrame::createRequested);
    _fab->hide();
}

void IntegrationListFrame::setEmpty(
    const QString &iconName, const QString &title, const QString &text, const QString &buttonText)
{
    // This only fills the page; showEmpty brings it into view.
    _emptyIcon->setPixmap(appIconPixmap(iconName, 64, mutedColor(this)));
    _emptyTitle->setText(title);
    _emptyText->setText(text);
    _emptyButton->setText(buttonText);
}

// The loading, error and empty states hide the floating button, and showCards brings it back. The
// cards of an earlier list stay in the column until new entries arrive.
void IntegrationListFrame::showLoading()
{
    _shown = Shown::loading;
    _stack->setCurrentWidget(_loading);
    _fab->hide();
}

void IntegrationListFrame::showError(const QString &text)
{
    _shown = Shown::error;
    _errorText->setText(text);
    _stack->setCurrentWidget(_error);
    _fab->hide();
}

void IntegrationListFrame::showEmpty()
{
    _shown = Shown::empty;
    _stack->setCurrentWidget(_empty);
    _fab->hide();
}

void IntegrationListFrame::showCards(QList<IntegrationCardEntry> entries)
{
    _shown = Shown::list;
    _stack->setCurrentWidget(_scroll);
    _cards->setEntries(std::move(entries));
    _fab->show();
    // The button overlaps the stack, so it is raised to be drawn above it and to get the clicks.
    _fab->raise();
    placeFab();
}

void IntegrationListFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void IntegrationListFrame::placeFab()
{
    // The size is asked for anew each time, as no layout manages the button. In a frame of 400 by
    // 600, a hint of 160 by 40 grows to 160 by 44 and lands at x 216, y 532.
    const QSize size = _fab->sizeHint().expandedTo(QSize(0, 44));
    _fab->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
}

IntegrationCardColumn::IntegrationCardColumn(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("integrationCardColumn"));
}

// The 32 taken from the window's width equals the two side margins of 16 that the list frame sets
// around the column, so a window 1000 wide gives 968.
int IntegrationCardColumn::placingWidth() const
{
    // A tab not shown yet has no width; its cards are measured at the window's.
    return width() > 0 ? width() : std::max(320, window()->width() - 32);
}

int IntegrationCardColumn::heightOf(const IntegrationCardEntry &entry)
{
    const int wide = placingWidth();
    // Heights hold for one width only, so the whole cache is emptied when the width changes.
    if (_heightsWidth != wide) {
        _heights.clear();
        _heightsWidth = wide;
    }
    // The first entry of a shape decides the height for all entries of that shape, so cards that
    // could differ in height need different shapes.
    const auto found = _heights.constFind(entry.shape);
    if (found != _heights.constEnd())
        return *found;
    // A card of the shape is made to be measured; kept when it is one of the near cards.
    IntegrationTile *probe = nullptr;
    const auto built = _built.constFind(entry.id);
    // The key must match as well: a card built from older data may have had another shape and so
    // another height.
    if (built != _built.constEnd() && built->key == entry.key)
        probe = built->card;
    std::unique_ptr<IntegrationTile> made;
    if (!probe) {
        // The entry's function hands over ownership. The unique_ptr deletes the probe when this
        // method returns, and the destructor takes it out of its parent.
        made.reset(entry.make());
        ++_made;
        made->setParent(this);
        probe = made.get();
    }
    // Fonts and style rules are applied on polishing, which otherwise waits until the widget is
    // shown. Measuring before that could give the wrong height.
    probe->ensurePolished();
    const int height = probe->hasHeightForWidth() ? probe->heightForWidth(wide) : probe->sizeHint().height();
    _heights.insert(entry.shape, height);
    return height;
}

void IntegrationCardColumn::setEntries(QList<IntegrationCardEntry> entries)
{
    // Cards already built stay in `_built` for now; buildNearView matches them with the new
    // entries by id and key.
    _entries = std::move(entries);
    place();
}

void IntegrationCardColumn::place()
{
    // There is one offset more than entries, so the height of card i can be read from offsets i
    // and i + 1. Two cards 60 high give 0, 68 and 136, and a total of 128 without the trailing
    // gap. An empty list gives a single 0 and a total of 0.
    _offsets.resize(_entries.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        _offsets[i] = y;
        y += heightOf(_entries.at(i)) + kGap;
    }
    _offsets[_entries.size()] = y;
    const int total = std::max(0, y - kGap);
    // sizeHint returns `_total`, so the enclosing layout has to be told when it changes. An
    // unchanged total needs no new layout pass.
    if (total != _total) {
        _total = total;
        updateGeometry();
    }
    // Called directly, because new entries with the same total height cause no resize that would
    // lead here.
    buildNearView();
}

void IntegrationCardColumn::drop(IntegrationTile *card)
{
    // Deletion waits for the event loop, so the card is hidden at once to keep it from showing
    // among the new ones.
    card->hide();
    // Later: the card may be the one whose click led here.
    card->deleteLater();
}

// Reconciles the existing cards with the entries near the view. It can run again at any time:
// cards with an unchanged id and key are only placed anew, so repeated calls make nothing twice.
void IntegrationCardColumn::buildNearView()
{
    // Before the first setEntries there are no offsets at all, while even an empty list needs one,
    // so an early show or resize ends here.
    if (_offsets.size() != _entries.size() + 1)
        return;
    // Hands the helper this method as the callback to run again.
    near_view_rows::follow(this, _scroll, [this] { buildNearView(); });
    const auto [first, last] = near_view_rows::near(this, _scroll, _offsets);
    QHash<QString, Built> near;
    near.reserve(last - first);
    for (qsizetype i = first; i < last && i < _entries.size(); ++i) {
        const IntegrationCardEntry &entry = _entries.at(i);
        // Taking the card out of `_built` leaves there only those that no near entry has claimed.
        // Ids must be unique in the list, since both hashes hold one card per id.
        Built built = _built.take(entry.id);
        // A changed key means the card shows old data; it is replaced as a whole, not updated.
        if (built.card && built.key != entry.key) {
            drop(built.card);
            built = {};
        }
        if (!built.card) {
            built = { entry.key, entry.make() };
            ++_made;
            built.card->setParent(this);
        }
        // The gap is part of the offset difference and is taken off again: 68 - 0 - 8 gives a card
        // 60 high.
        built.card->setGeometry(0, _offsets.at(i), placingWidth(), _offsets.at(i + 1) - _offsets.at(i) - kGap);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        if (built.card->isHidden())
            built.card->show();
        near.insert(entry.id, built);
    }
    // What is left belongs to entries that were removed or have moved out of the near range.
    for (const Built &gone : std::as_const(_built))
        drop(gone.card);
    _built = std::move(near);
}

QList<IntegrationTile *> IntegrationCardColumn::builtCards() const
{
    QList<IntegrationTile *> cards;
    cards.reserve(_built.size());
    // A QHash has no useful order, so the entries are walked to return the cards in list order.
    for (const IntegrationCardEntry &entry : _entries)
        if (const auto found = _built.constFind(entry.id); found != _built.constEnd())
            cards << found->card;
    return cards;
}

void IntegrationCardColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change the card heights, so everything is measured and placed again. When
    // only the height changes the offsets still hold, and a check of the near cards is enough.
    if (event->size().width() != event->oldSize().width())
        place();
    else
        buildNearView();
}

void IntegrationCardColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A column filled while its tab was hidden gets its near range worked out again once it is
    // shown.
    buildNearView();
}

#include "moc_integration_view_kit.cpp"
