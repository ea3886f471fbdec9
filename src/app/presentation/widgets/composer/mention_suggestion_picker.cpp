/*
 * Draws the suggestion list, or a single status row while searching or when nothing matches.
 * setState decides between a full rebuild of the card and a cheaper move of the highlight over
 * existing rows. Hovering or clicking a row is reported through callbacks, and a new highlight
 * comes back through setState, so the owner keeps the one true index. An event filter on the
 * picker and its rows tracks whether a pointer is down, which lets the owner tell a click in here
 * from a real loss of focus.
 */
#include "presentation/widgets/composer/mention_suggestion_picker.h"

#include "core/time/clock.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Also the key by which the accessibility factory recognises a row, so the name must be set before
// the row's accessible interface is first asked for.
const QString kMentionPickerRowName = QStringLiteral("mentionSuggestionRow");
const QString kMentionPickerSelectedProperty = QStringLiteral("mentionRowSelected");
constexpr QRgb kMentionPickerTeal = 0xFF2BA9B3;
constexpr int kMentionPickerTextPx = 12;
constexpr int kMentionPickerGap = 8;
constexpr int kMentionPickerLabelGap = 4;
constexpr int kMentionPickerRowPadding = 8;
constexpr int kMentionPickerRadius = 8;
constexpr int kMentionPickerSymbolRadius = 4;
constexpr int kMentionPickerTagGlyph = 15;
constexpr int kMentionPickerSpecialGlyph = 14;
constexpr int kMentionPickerStatusGlyph = 16;
constexpr int kMentionPickerSpinner = 14;
constexpr int kMentionPickerFrameMs = 16;

// Either the name or the id is enough to match.
bool mentionPickerIsHere(const MentionTarget &target)
{
    return target.mentionName() == QLatin1String("here") || target.id() == QLatin1String("here");
}

// A display name of blanks counts as missing, so the mention name takes its place.
QString mentionPickerPersonLabel(const MentionTarget &target)
{
    const QString display = target.displayName().trimmed();
    return display.isEmpty() ? target.mentionName() : display;
}

// A row reads as a button that is selected while highlighted.
class MentionPickerRowAccessible : public QAccessibleWidget
{
public:
    explicit MentionPickerRowAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // The highlight is read from a dynamic property, which spares this class from knowing the
        // row type declared further down.
        s.selected = widget()->property(kMentionPickerSelectedProperty.toLatin1().constData()).toBool();
        return s;
    }
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface *mentionPickerAccessibleFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && object->objectName() == kMentionPickerRowName)
        return new MentionPickerRowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void mentionPickerInstallAccessible()
{
    // A static local runs its initialiser once, so the factory is registered a single time however
    // many pickers are made.
    static const bool installed = [] {
        QAccessible::installFactory(mentionPickerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

QFont mentionPickerFont(const QFont &base, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(kMentionPickerTextPx);
    font.setWeight(weight);
    return font;
}

// A symbol on a small rounded square: the tag sign, or the group targets'.
class MentionPickerSymbol : public QWidget
{
public:
    MentionPickerSymbol(QString icon, int glyph, QColor glyphColor, QColor background, QWidget *parent)
        : QWidget(parent)
        , _icon(std::move(icon))
        , _glyph(glyph)
        , _glyphColor(std::move(glyphColor))
        , _background(std::move(background))
    {
        setFixedSize(mention_picker::kIconSize, mention_picker::kIconSize);
        // Mouse events pass through to the row underneath, which handles hover and clicks over its
        // full width.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_background);
        painter.drawRoundedRect(rect(), kMentionPickerSymbolRadius, kMentionPickerSymbolRadius);
        const QPixmap pixmap = appIconPixmap(_icon, _glyph, _glyphColor, devicePixelRatioF());
        // Centres the glyph using its logical size; the pixmap itself may hold more pixels on a
        // dense screen.
        const QPoint at((width() - _glyph) / 2, (height() - _glyph) / 2);
        painter.drawPixmap(at, pixmap);
    }

private:
    QString _icon;
    int _glyph;
    QColor _glyphColor;
    QColor _background;
};

// Users and bots get an avatar and tags get a tag sign. Any other type falls through to the teal
// group symbols, where the "here" target has its own icon.
QWidget *mentionPickerIcon(const MentionTarget &target, NetworkImageCache *images, QWidget *parent)
{
    const AppThemeData &theme = appTheme(parent);
    if (target.type() == QLatin1String("user") || target.type() == QLatin1String("bot")) {
        UserAvatarSpec spec;
        spec.imageUrl = target.avatarUrl().value_or(QString());
        spec.name = mentionPickerPersonLabel(target);
        spec.seedId = target.id();
        spec.size = mention_picker::kIconSize;
        auto *avatar = new UserAvatarWithStatus(images, spec, parent);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setFixedSize(mention_picker::kIconSize, mention_picker::kIconSize);
        return avatar;
    }
    if (target.type() == QLatin1String("tag")) {
        return new MentionPickerSymbol(QStringLiteral("mention_tag"), kMentionPickerTagGlyph,
            appColors(parent).textSecondary, theme.colorScheme.surfaceContainerHighest, parent);
    }
    QColor tint = QColor::fromRgba(kMentionPickerTeal);
    // Ten percent opacity makes the background a pale tint of the same teal as the glyph.
    tint.setAlphaF(0.1f);
    return new MentionPickerSymbol(
        mentionPickerIsHere(target) ? QStringLiteral("mention_here") : QStringLiteral("mention_group"),
        kMentionPickerSpecialGlyph, QColor::fromRgba(kMentionPickerTeal), tint, parent);
}

// One suggestion: icon, primary and secondary label, and a background that
// fades between clear, hovered and highlighted.
class MentionPickerRow : public QWidget
{
public:
    MentionPickerRow(MentionSuggestionPicker *picker, int index, QWidget *parent)
        : QWidget(parent)
        , _picker(picker)
        , _index(index)
        , _fade(new Timer(this))
    {
        setObjectName(kMentionPickerRowName);
        setFixedHeight(mention_picker::kRowHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        _fade->setInterval(kMentionPickerFrameMs);
        // Each tick repaints the row. The tick that finds the time used up stops the timer but
        // still repaints, so the last frame shows the final colour.
        connect(_fade, &Timer::timeout, this, [this] {
            if (progress() >= 1.0)
                _fade->stop();
            update();
        });
    }

    void setHighlighted(bool highlighted)
    {
        // Keeps the accessible state in step with the painted one.
        setProperty(kMentionPickerSelectedProperty.toLatin1().constData(), highlighted);
        _highlighted = highlighted;
        retarget();
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        _hovered = true;
        retarget();
        // Entering a row asks for the highlight to move there; the row does not mark itself as
        // highlighted.
        if (_picker)
            _picker->rowEntered(_index);
    }
    void leaveEvent(QEvent *) override
    {
        _hovered = false;
        retarget();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left release inside the row counts, so a press can be cancelled by dragging off
        // the row before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _picker)
            _picker->rowTapped(_index);
    }
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = current();
        // A fully clear colour needs no painting, and the card's background shows through.
        if (color.alpha() == 0)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), color);
    }

private:
    // The highlight wins over hover when a row has both.
    QColor target() const
    {
        if (_highlighted)
            return selectedOverlay(this);
        if (_hovered)
            return hoverOverlay(this);
        return QColor(Qt::transparent);
    }
    // Share of the fade time that has passed since _startMs, held between 0 and 1 so that late
    // ticks do not overshoot the target colour.
    double progress() const
    {
        const qint64 elapsed = Clock::of(this).elapsedMs() - _startMs;
        return std::clamp(static_cast<double>(elapsed) / mention_picker::kHighlightFadeMs, 0.0, 1.0);
    }
    QColor current() const
    {
        const double t = progress();
        const QColor to = target();
        // Linear mix of each channel, cut to a whole number: going from alpha 0 to 41 at t = 0.5
        // gives 20.
        const auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t); };
        return QColor(mix(_from.red(), to.red()), mix(_from.green(), to.green()), mix(_from.blue(), to.blue()),
            mix(_from.alpha(), to.alpha()));
    }
    void retarget()
    {
        _from = _started ? current() : target();
        _started = true;
        _startMs = Clock::of(this).elapsedMs();
        _fade->start();
        update();
    }

    QPointer<MentionSuggestionPicker> _picker;
    int _index;
    Timer *_fade;
    bool _highlighted = false;
    bool _hovered = false;
    bool _started = false;
    QColor _from = QColor(Qt::transparent);
    qint64 _startMs = 0;
};

} // namespace

namespace mention_picker {

// The order of the tests matters. Suggestions already at hand are shown even while a search is
// running, and a running search hides the "nothing found" text. With no results, no search and a
// blank query there is nothing to show at all.
Content contentFor(int count, bool searching, const QString &query)
{
    if (count > 0)
        return Content::list;
    if (searching)
        return Content::searching;
    if (!query.trimmed().isEmpty())
        return Content::nothingFound;
    return Content::none;
}

// Tags and special targets lead with the mention itself, people and bots with their name.
QString primaryLabel(const MentionTarget &target)
{
    if (target.type() == QLatin1String("tag") || target.type() == QLatin1String("special"))
        return target.mentionDisplayName();
    return mentionPickerPersonLabel(target);
}

QString secondaryLabel(const MentionTarget &target)
{
    const QString handle = target.mentionDisplayName();
    if (target.type() == QLatin1String("tag"))
        return QStringLiteral("тег");
    if (target.type() == QLatin1String("special")) {
        const QString display = target.displayName().trimmed();
        // A display name equal to the handle would just repeat the primary label, so the fixed
        // description is used instead.
        if (!display.isEmpty() && display != handle)
            return display;
        return mentionPickerIsHere(target) ? QStringLiteral("сейчас в сети") : QStringLiteral("все участники");
    }
    if (target.type() == QLatin1String("bot"))
        return handle + QStringLiteral(" · бот");
    return handle;
}

// Finds the smallest scroll that brings the whole row into view. A row above the view moves to its
// top edge, a row below to its bottom edge, and a visible row leaves the offset alone. For
// example, at offset 0 a row ending 10 px below the view gives 10. The final clamp also covers a
// list too short to scroll, where the result is 0.
int scrollOffsetFor(int index, int offset, int maxOffset)
{
    const int top = index * kRowHeight;
    int next = offset;
    if (top < offset)
        next = top;
    else if (top + kRowHeight > offset + kMaxHeight)
        next = top + kRowHeight - kMaxHeight;
    return std::clamp(next, 0, std::max(0, maxOffset));
}

// Places the picker above the frame by working up from its bottom edge, so a change of height
// moves the top and leaves the gap to the frame the same. A narrow frame gives the picker its own
// width and left edge; a wider one gives a fixed width and a shift to the right.
QRect placement(const QRect &frame, int height)
{
    const bool narrow = frame.width() < kNarrowWidth;
    const int width = narrow ? frame.width() : kWideWidth;
    const int left = narrow ? frame.left() : frame.left() + kWideShift;
    const int bottom = frame.top() - kGapAbove; // exclusive bottom edge
    return QRect(left, bottom - height, width, height);
}

} // namespace mention_picker

MentionSuggestionPicker::MentionSuggestionPicker(NetworkImageCache *images, QWidget *parent)
    : QWidget(parent)
    , _images(images)
{
    mentionPickerInstallAccessible();
    setObjectName(QStringLiteral("mentionSuggestionPickerOverlay"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The picker filters its own events too, so a press that its children leave unhandled, such as
    // one on the status row, is noticed as well.
    installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Gives null for an index outside the current rows, which includes every index while a status row
// is shown.
QWidget *MentionSuggestionPicker::row(int index) const
{
    return index >= 0 && index < _rows.size() ? _rows[index] : nullptr;
}

int MentionSuggestionPicker::scrollOffset() const
{
    return _scroll ? _scroll->verticalScrollBar()->value() : 0;
}

int MentionSuggestionPicker::preferredHeight() const
{
    switch (_content) {
    case mention_picker::Content::none:
        return 0;
    case mention_picker::Content::list:
        // The extra 2 px are the card's border, one above and one below; the list height stops
        // growing at kMaxHeight and scrolls from there.
        return std::min(static_cast<int>(_rows.size()) * mention_picker::kRowHeight, mention_picker::kMaxHeight) + 2;
    default:
        return mention_picker::kRowHeight + 2;
    }
}

void MentionSuggestionPicker::setState(State state)
{
    // The content kind is compared as well as the data, because the query alone can change it:
    // with no results and no search, going from a blank query to "a" turns none into nothingFound.
    // Typing that leaves the kind, the suggestions and the search flag alone keeps the rows and
    // their scroll position.
    const bool sameRows = _built && state.suggestions == _state.suggestions && state.searching == _state.searching
        && mention_picker::contentFor(static_cast<int>(state.suggestions.size()), state.searching, state.query)
            == _content;
    const bool sameHighlight = state.highlightedIndex == _state.highlightedIndex;
    // Both comparisons above need the old state, so it is replaced after them.
    _state = std::move(state);
    if (!sameRows) {
        rebuild();
        return;
    }
    if (!sameHighlight) {
        restyleRows();
        keepHighlightVisible();
    }
}

void MentionSuggestionPicker::rebuild()
{
    _built = true;
    // The row and scroll pointers refer to children of the old card and must be dropped along with
    // it.
    _rows.clear();
    _scroll = nullptr;
    if (_card) {
        _card->hide();
        layout()->removeWidget(_card);
        // Deletion waits for the event loop because a rebuild can start from a row's own mouse
        // event, when a pick changes the query.
        _card->deleteLater();
        _card = nullptr;
    }
    const int count = static_cast<int>(_state.suggestions.size());
    _content = mention_picker::contentFor(count, _state.searching, _state.query);
    _statusText.clear();
    // No card is made for empty content; preferredHeight then gives 0.
    if (_content == mention_picker::Content::none)
        return;

    const AppThemeData &theme = appTheme(this);
    const QColor muted = appColors(this).textSecondary;
    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("mention-suggestion-picker"));
    _card->setFocusPolicy(Qt::NoFocus);
    // The id selector keeps the border and background on the card, so they do not spread to the
    // child widgets.
    _card->setStyleSheet(
        QStringLiteral("#mention-suggestion-picker { background: %1; border: 1px solid %2; "
                       "border-radius: %3px; }")
            .arg(theme.colorScheme.surface.name(QColor::HexArgb), theme.colorScheme.outline.name(QColor::HexArgb))
            .arg(kMentionPickerRadius));
    auto *shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    _card->setGraphicsEffect(shadow);
    auto *cardLayout = new QVBoxLayout(_card);
    // One pixel on each side keeps the rows from covering the border.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    cardLayout->setSpacing(0);
    layout()->addWidget(_card);

    if (_content != mention_picker::Content::list) {
        const bool searching = _content == mention_picker::Content::searching;
        _statusText = searching ? QStringLiteral("Ищем...") : QStringLiteral("Ничего не найдено");
        auto *status = new QWidget(_card);
        status->setObjectName(QStringLiteral("mentionStatusRow"));
        status->setFixedHeight(mention_picker::kRowHeight);
        auto *line = new QHBoxLayout(status);
        line->setContentsMargins(kMentionPickerRowPadding, 0, kMentionPickerRowPadding, 0);
        line->setSpacing(kMentionPickerGap);
        auto *slot = new QWidget(status);
        // The slot is as wide as a row's icon, so the status text starts where the labels of
        // suggestions do.
        slot->setFixedSize(mention_picker::kIconSize, mention_picker::kIconSize);
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        if (searching) {
            auto *spinner = new Spinner(slot);
            spinner->setDiameter(kMentionPickerSpinner);
            spinner->setStrokeWidth(2);
            slotLayout->addWidget(spinner, 0, Qt::AlignCenter);
        } else {
            auto *icon = new QLabel(slot);
            icon->setPixmap(appIconPixmap(
                QStringLiteral("mention_search_off"), kMentionPickerStatusGlyph, muted, devicePixelRatioF()));
            slotLayout->addWidget(icon, 0, Qt::AlignCenter);
        }
        line->addWidget(slot);
        auto *label = new QLabel(_statusText, status);
        label->setFont(mentionPickerFont(label->font(), QFont::Medium));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, muted);
        label->setPalette(palette);
        line->addWidget(label, 1);
        cardLayout->addWidget(status);
        return;
    }

    _scroll = new QScrollArea(_card);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    // Matches the list case of preferredHeight without its 2 px of border, so the two must change
    // together.
    _scroll->setFixedHeight(std::min(count * mention_picker::kRowHeight, mention_picker::kMaxHeight));
    // Made without a parent; setWidget below gives it to the scroll area, which then owns it.
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    list->setFixedHeight(count * mention_picker::kRowHeight);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        const MentionTarget &target = _state.suggestions[i];
        auto *row = new MentionPickerRow(this, i, list);
        // Lets the picker see a press on the row before the row handles it.
        row->installEventFilter(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(kMentionPickerRowPadding, 0, kMentionPickerRowPadding, 0);
        line->setSpacing(kMentionPickerGap);
        line->addWidget(mentionPickerIcon(target, _images, row));
        const QString primaryText = mention_picker::primaryLabel(target);
        const QString secondaryText = mention_picker::secondaryLabel(target);
        auto *primary = new ElidedLabel(row);
        primary->setText(primaryText);
        primary->setFont(mentionPickerFont(primary->font(), QFont::Medium));
        auto *secondary = new ElidedLabel(row);
        secondary->setText(secondaryText);
        secondary->setFont(mentionPickerFont(secondary->font(), QFont::Normal));
        QPalette palette = secondary->palette();
        palette.setColor(QPalette::WindowText, muted);
        secondary->setPalette(palette);
        auto *texts = new QHBoxLayout();
        texts->setSpacing(kMentionPickerLabelGap);
        // With an ignored width hint and no minimum, the equal stretch factors below split the
        // space in half whatever the text lengths, and long labels are elided instead of widening
        // the row.
        for (ElidedLabel *label : { primary, secondary }) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setMinimumWidth(0);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        texts->addWidget(primary, 1);
        texts->addWidget(secondary, 1);
        line->addLayout(texts, 1);
        // The labels are separate widgets, so the row joins their full texts into one name for
        // screen readers.
        row->setAccessibleName(primaryText + QLatin1Char(' ') + secondaryText);
        rows->addWidget(row);
        _rows.append(row);
    }
    _scroll->setWidget(list);
    cardLayout->addWidget(_scroll);
    // New rows start without a highlight, so it is applied here and then scrolled into view.
    restyleRows();
    keepHighlightVisible();
}

void MentionSuggestionPicker::restyleRows()
{
    // The cast holds because rebuild fills _rows with MentionPickerRow objects and nothing else is
    // added to it here. Each row is told its state, which also clears the previous highlight.
    for (int i = 0; i < _rows.size(); ++i)
        static_cast<MentionPickerRow *>(_rows[i])->setHighlighted(i == _state.highlightedIndex);
}

void MentionSuggestionPicker::keepHighlightVisible()
{
    if (!_scroll || _rows.isEmpty())
        return;
    const int count = static_cast<int>(_rows.size());
    const int maxOffset = std::max(0, count * mention_picker::kRowHeight - mention_picker::kMaxHeight);
    QScrollBar *bar = _scroll->verticalScrollBar();
    // Straight after a rebuild the layout may not have run, and the bar could still have an empty
    // range that would cut any value to 0. The range is therefore worked out from the row count
    // and set first.
    bar->setRange(0, maxOffset);
    bar->setValue(mention_picker::scrollOffsetFor(_state.highlightedIndex, bar->value(), maxOffset));
}

// Passes the index on without touching _state; the rows change when the owner answers with
// setState.
void MentionSuggestionPicker::rowEntered(int index)
{
    if (_onHighlight)
        _onHighlight(index);
}

void MentionSuggestionPicker::rowTapped(int index)
{
    if (index >= 0 && index < _state.suggestions.size() && _onSelect) {
        // A copy is taken because the callback can lead to setState, which replaces the
        // suggestions while the target is still in use.
        const MentionTarget target = _state.suggestions[index];
        _onSelect(target);
    }
}

bool MentionSuggestionPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The press is recorded here, ahead of its normal handling, and the event is still passed on.
    if (event->type() == QEvent::MouseButtonPress) {
        setPointerPressed(true);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Cleared after this turn, so the focus change of the same click still sees it.
        QPointer<MentionSuggestionPicker> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->setPointerPressed(false);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void MentionSuggestionPicker::setPointerPressed(bool pressed)
{
    // One click can pass this filter twice, on a row and again on the picker when the event
    // travels up. Ignoring repeats keeps it to one signal per change.
    if (_pointerPressed == pressed)
        return;
    _pointerPressed = pressed;
    emit pointerPressedChanged(pressed);
}

#include "moc_mention_suggestion_picker.cpp"
