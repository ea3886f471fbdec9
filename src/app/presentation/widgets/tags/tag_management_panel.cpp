/*
 * Shows a space's tags in a scroll area and keeps them in step with the tags provider. Every
 * change signal, and every theme change, leads to rebuild, which refreshes the header icons, picks
 * one of four body states and puts a new body widget into the scroll area. Rows whose tag, member
 * count and look are unchanged are moved from the old body to the new one rather than made again.
 * Clicks go out through the two callbacks, and the right to manage tags is checked both when the
 * controls are built and again when one that opens the editor is clicked.
 */
#include "presentation/widgets/tags/tag_management_panel.h"

#include "core/utils/russian_plural.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kHeaderIconSize = 18;
constexpr int kPanelEmptyIconSize = 48;
constexpr int kPanelCountWidth = 72;
constexpr int kPanelBadgeWidth = 56;
constexpr int kPanelRowHeight = 40;
constexpr int kPanelChevronSize = 16;

// A row that opens the editor when clicked.
class PanelTagRow : public QWidget
{
public:
    PanelTagRow(std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("tagRow"));
        setFixedHeight(kPanelRowHeight);
        if (_onTap)
            setCursor(Qt::PointingHandCursor);
    }
    bool isTappable() const { return static_cast<bool>(_onTap); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The action runs on release and only inside the row, so dragging off the row before
        // letting go cancels it. Other releases go on to the base class.
        if (event->button() == Qt::LeftButton && _onTap && rect().contains(event->position().toPoint())) {
            // The copy keeps the closure alive if the action ends up deleting this row, for
            // example through a rebuild. For the same reason nothing after the call touches a
            // member.
            const auto action = _onTap;
            action();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _onTap;
};

// The "N прав" badge, painted: a style sheet per row would cost more than the row.
class CodesBadge : public QWidget
{
public:
    CodesBadge(QString text, QColor fill, QWidget *parent)
        : QWidget(parent)
        , _text(std::move(text))
        , _fill(fill)
    {
        setObjectName(QStringLiteral("tagCodesBadge"));
        setFixedWidth(kPanelBadgeWidth);
        // Painted: the text reaches assistive technology by name.
        setAccessibleName(_text);
    }
    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        // A fifth of the height comes off the top and the bottom, so in a widget 40 pixels high
        // the box runs from 8 to 32. The text is centred on the whole widget, which has the same
        // middle.
        const QRectF box = QRectF(rect()).adjusted(0, height() * 0.2, 0, -height() * 0.2);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    QColor _fill;
};

// Makes a label for text that may come from outside. The plain format is set before the text, so a
// "<b>" in it is shown as typed and not read as markup.
QLabel *panelLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("textStyle", QString::fromLatin1(style));
    return label;
}
} // namespace

TagManagementPanel::TagManagementPanel(
    SpaceTagsProvider &tags, QString spaceId, std::function<void()> onClose, OpenEditor openEditor, QWidget *parent)
    : QWidget(parent)
    , _tags(tags)
    , _spaceId(std::move(spaceId))
    , _onClose(std::move(onClose))
    , _openEditor(std::move(openEditor))
    , _title(new QLabel(QStringLiteral("Управление тегами"), this))
    , _add(new QToolButton(this))
    , _close(new QToolButton(this))
{
    setObjectName(QStringLiteral("tagManagementPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    layout->setSpacing(Spacing::compact);

    auto *header = new QHBoxLayout();
    header->setSpacing(Spacing::small);
    auto *glyph = new QLabel(this);
    glyph->setObjectName(QStringLiteral("tagPanelGlyph"));
    header->addWidget(glyph);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    header->addWidget(_title, 1);
    _add->setObjectName(QStringLiteral("tagPanelAdd"));
    _add->setToolTip(QStringLiteral("Новый тег"));
    _add->setAutoRaise(true);
    // No value means a new tag. The right is asked for again here because it may have changed
    // since the button was last shown or hidden.
    connect(_add, &QToolButton::clicked, this, [this] {
        if (_openEditor && _tags.canManageTags())
            _openEditor(std::nullopt);
    });
    header->addWidget(_add);
    _close->setObjectName(QStringLiteral("tagPanelClose"));
    _close->setToolTip(QStringLiteral("Закрыть"));
    _close->setAutoRaise(true);
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });
    header->addWidget(_close);
    layout->addLayout(header);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(_scroll, 1);

    // Both sources lead to the same full rebuild. The call below them fills the panel for the
    // first time, and it needs _scroll and the header buttons, so it comes after they are made.
    connect(&_tags, &SpaceTagsProvider::changed, this, &TagManagementPanel::rebuild);
    ThemeController::follow(this, [this] { rebuild(); });
    rebuild();
}

QStringList TagManagementPanel::listedTagIds() const
{
    QStringList ids;
    for (const auto &row : _rows)
        ids << row.first;
    return ids;
}

// Looks through the rows of the current body, so it gives null in every state but the list. The
// pointer is good only until a rebuild replaces that row.
QWidget *TagManagementPanel::rowFor(const QString &tagId) const
{
    for (const auto &row : _rows) {
        if (row.first == tagId)
            return row.second;
    }
    return nullptr;
}

// Builds one row: chip, member count, permission badge and, for a user who may manage tags, a
// chevron. What is drawn here must also be covered by the style key or by drawnFrom in rebuild, or
// a kept row would go on showing the old value.
QWidget *TagManagementPanel::tagRow(const SpaceTag &tag, bool canManage, QWidget *parent)
{
    const AppColorsExtension colors = appColors(this);
    std::function<void()> onTap;
    if (canManage && _openEditor)
        onTap = [this, tag] {
            if (_tags.canManageTags())
                _openEditor(tag);
        };
    auto *row = new PanelTagRow(std::move(onTap), parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::small);
    auto *chip = new SpaceTagChip(tag, {}, true, row);
    line->addWidget(chip, 1, Qt::AlignLeft | Qt::AlignVCenter);
    auto *count = panelLabel(
        QString::number(_tags.usersCountForTag(tag.id)) + QStringLiteral(" участн."), TextStyleName::bodySmall, row);
    count->setObjectName(QStringLiteral("tagMembersCount"));
    count->setFixedWidth(kPanelCountWidth);
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(count);
    if (!tag.permissions.isEmpty()) {
        line->addWidget(new CodesBadge(russian_plural::countWith(tag.permissions.size(), QStringLiteral("право"),
                                           QStringLiteral("права"), QStringLiteral("прав")),
            appTheme(this).colorScheme.surfaceContainerHighest, row));
    } else {
        // A tag without permissions gets blank space of the badge's width instead of a badge.
        line->addSpacing(kPanelBadgeWidth);
    }
    if (canManage) {
        auto *chevron = new QLabel(row);
        chevron->setObjectName(QStringLiteral("tagChevron"));
        // Rendered for the first row that needs it and shared by the rest. rebuild empties it, so
        // its colour and scale come from the current theme and screen.
        if (_chevron.isNull())
            _chevron = appIconPixmap(
                QStringLiteral("chevron_right"), kPanelChevronSize, colors.textSecondary, devicePixelRatioF());
        chevron->setPixmap(_chevron);
        line->addWidget(chevron);
    }
    return row;
}

// Runs in a fixed order: header, reset of everything that points into the old body, new body, and
// last the swap in the scroll area. The old body has to live until the end, since kept rows are
// still its children until they are moved over.
void TagManagementPanel::rebuild()
{
    ++_rebuilds;
    const AppThemeData &theme = appTheme(this);
    const qreal ratio = devicePixelRatioF();
    const bool canManage = _tags.canManageTags();
    if (auto *glyph = findChild<QLabel *>(QStringLiteral("tagPanelGlyph")))
        glyph->setPixmap(
            appIconPixmap(QStringLiteral("tag_label"), kHeaderIconSize, SpaceTagChip::defaultTagColor(), ratio));
    _add->setIcon(appIcon(QStringLiteral("add"), kHeaderIconSize, theme.colorScheme.onSurfaceVariant, ratio));
    _add->setVisible(canManage);
    _close->setIcon(appIcon(QStringLiteral("close"), kHeaderIconSize, theme.colorScheme.onSurfaceVariant, ratio));

    _chevron = QPixmap();
    // These point into the body that is about to be deleted, so they are cleared first. A state
    // that shows no counter or message then leaves null and not a stale pointer.
    _rows.clear();
    _counter = nullptr;
    _message = nullptr;
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::tiny);

    QList<SpaceTag> tags = _tags.tags();
    // Loading and errors take over the panel only when there are no tags. With tags at hand the
    // list stays up during a reload or after a failed one.
    if (tags.isEmpty() && _tags.isLoading()) {
        _state = QStringLiteral("progress");
        column->addStretch(1);
        column->addWidget(new Spinner(body), 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (tags.isEmpty() && _tags.error()) {
        _state = QStringLiteral("error");
        _message = panelLabel(spaceRefusalText(*_tags.error()), TextStyleName::bodyMedium, body);
        _message->setAlignment(Qt::AlignCenter);
        _message->setWordWrap(true);
        column->addStretch(1);
        column->addWidget(_message);
        column->addStretch(1);
    } else if (!tags.isEmpty()) {
        _state = QStringLiteral("list");
        // Lower-cased names once, not per comparison.
        QList<QPair<QString, int>> order;
        order.reserve(tags.size());
        for (int i = 0; i < tags.size(); ++i)
            order.append({ tags.at(i).name.toLower(), i });
        // Sorts indexes by lower-cased name, and the stable sort leaves equal names in the
        // provider's order: "Beta", "alpha", "ALPHA" become "alpha", "ALPHA", "Beta". The
        // comparison is by character code, not by the rules of a language.
        std::stable_sort(order.begin(), order.end(),
            [](const QPair<QString, int> &a, const QPair<QString, int> &b) { return a.first < b.first; });
        // What a row is drawn with beyond its tag: a theme or scale change makes every row anew.
        const QString style = QStringLiteral("%1|%2|%3|%4")
                                  .arg(theme.colorScheme.surfaceContainerHighest.rgba())
                                  .arg(appColors(this).textSecondary.rgba())
                                  .arg(ratio)
                                  .arg(canManage);
        // The right to manage is part of the key because it decides whether a row has a chevron
        // and a click handler. When the key changes, the rows in _kept are forgotten here and
        // deleted with the old body.
        if (style != _keptStyle) {
            _kept.clear();
            _keptStyle = style;
        }
        QHash<QString, KeptRow> kept;
        for (const auto &entry : std::as_const(order)) {
            const SpaceTag &tag = tags.at(entry.second);
            // The row's fingerprint: the tag as compact JSON, then the member count. Going from 3
            // to 4 members changes the ending from "|3" to "|4", and only that row is made again.
            const QString drawnFrom = QString::fromUtf8(QJsonDocument(tag.toJson()).toJson(QJsonDocument::Compact))
                + QLatin1Char('|') + QString::number(_tags.usersCountForTag(tag.id));
            QWidget *row = nullptr;
            // A row can stand in one place only, so a second tag with the same id in one pass gets
            // a new row. The QPointer test passes over a row that has been deleted in the
            // meantime.
            if (const auto old = _kept.constFind(tag.id);
                old != _kept.constEnd() && old->row && old->drawnFrom == drawnFrom && !kept.contains(tag.id)) {
                row = old->row;
                // Takes the row out of the old body, which would otherwise delete it along with
                // itself at the end of the rebuild.
                row->setParent(body);
            } else {
                row = tagRow(tag, canManage, body);
            }
            column->addWidget(row);
            _rows.append({ tag.id, row });
            kept.insert(tag.id, KeptRow { drawnFrom, row });
        }
        // Only rows of this pass are carried on. The row of a tag that is gone stays in the old
        // body and is deleted with it.
        _kept = std::move(kept);
        const int limit = _tags.tagLimits().maxTagsPerSpace;
        // A limit of zero or less shows no counter. With 7 tags and a limit of 20 it ends in
        // "7/20".
        if (canManage && limit > 0) {
            _counter = panelLabel(QStringLiteral("Лимит тегов: ") + QString::number(tags.size()) + QLatin1Char('/')
                    + QString::number(limit),
                TextStyleName::bodySmall, body);
            _counter->setObjectName(QStringLiteral("tagCounter"));
            column->addSpacing(Spacing::small);
            column->addWidget(_counter);
        }
        column->addStretch(1);
    } else {
        _state = QStringLiteral("empty");
        auto *icon = new QLabel(body);
        icon->setPixmap(
            appIconPixmap(QStringLiteral("tag_label"), kPanelEmptyIconSize, appColors(this).textSecondary, ratio));
        // Only a user who may manage tags is invited to create one; others are just told that
        // there are none.
        _message = panelLabel(canManage ? QStringLiteral("Создайте первый тег") : QStringLiteral("Теги не созданы"),
            TextStyleName::bodyMedium, body);
        _message->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addWidget(_message);
        column->addStretch(1);
    }
    // Replacing the body deletes the previous one with its rows.
    _scroll->setWidget(body);
}

#include "moc_tag_management_panel.cpp"
