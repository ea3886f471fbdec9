#include "presentation/widgets/tags/conversation_tag_selector.h"

#include "core/time/clock.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kTagSelectorRowHeight = 40;
constexpr int kTagSelectorIconSize = 18;
} // namespace

ConversationTagSelector::ConversationTagSelector(SpaceTagsProvider *tags, Options options, QWidget *parent)
    : QWidget(parent)
    , _tags(tags)
    , _options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    const QColor iconColor = appTheme(this).colorScheme.onSurfaceVariant;
    _filter = new QLineEdit(this);
    _filter->setPlaceholderText(QStringLiteral("Фильтр тегов..."));
    _filter->addAction(appIcon(QStringLiteral("search"), kTagSelectorIconSize, iconColor), QLineEdit::LeadingPosition);
    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(0);
    filterRow->addWidget(_filter, 1);
    _clear = new QToolButton(this);
    _clear->setIcon(appIcon(QStringLiteral("close"), kTagSelectorIconSize, iconColor));
    _clear->setToolTip(QStringLiteral("Очистить фильтр"));
    _clear->setAutoRaise(true);
    _clear->setVisible(false);
    filterRow->addWidget(_clear);
    column->addLayout(filterRow);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _listBody = new QWidget(scroll);
    _listColumn = new QVBoxLayout(_listBody);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(0);
    scroll->setWidget(_listBody);
    column->addWidget(scroll, 1);

    connect(_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        _filterText = text.trimmed();
        _clear->setVisible(!_filterText.isEmpty());
        rebuildList();
    });
    connect(_clear, &QToolButton::clicked, _filter, &QLineEdit::clear);
    if (_tags)
        connect(_tags, &SpaceTagsProvider::changed, this, &ConversationTagSelector::rebuildList);
    rebuildList();
    scheduleLoad();
}

void ConversationTagSelector::setSelectedTagIds(const QStringList &ids)
{
    _options.selectedTagIds = ids;
    refreshTicks();
}

void ConversationTagSelector::setSpaceId(const QString &spaceId)
{
    if (spaceId == _options.spaceId)
        return;
    _options.spaceId = spaceId;
    scheduleLoad();
}

void ConversationTagSelector::scheduleLoad()
{
    Timer::singleShot(0, this, [this] {
        if (!_tags)
            return;
        auto task = _tags->loadTagsOnly(_options.spaceId);
        Q_UNUSED(task)
    });
}

void ConversationTagSelector::toggleTag(const QString &tagId)
{
    QStringList next = _options.selectedTagIds;
    if (next.contains(tagId))
        next.removeAll(tagId);
    else
        next.append(tagId);
    if (_options.onSelectionChanged)
        _options.onSelectionChanged(next);
}

QStringList ConversationTagSelector::listedTagIds() const
{
    QStringList ids;
    for (const auto &row : _rows)
        ids << row.first;
    return ids;
}

QWidget *ConversationTagSelector::rowFor(const QString &tagId) const
{
    for (const auto &row : _rows) {
        if (row.first == tagId)
            return row.second;
    }
    return nullptr;
}

QCheckBox *ConversationTagSelector::checkBoxFor(const QString &tagId) const
{
    QWidget *row = rowFor(tagId);
    return row ? row->findChild<QCheckBox *>() : nullptr;
}

void ConversationTagSelector::refreshTicks()
{
    for (const auto &row : _rows) {
        QCheckBox *box = row.second->findChild<QCheckBox *>();
        const QSignalBlocker quiet(box);
        box->setChecked(_options.selectedTagIds.contains(row.first));
    }
}

void ConversationTagSelector::rebuildList()
{
    for (const auto &row : std::as_const(_rows))
        delete row.second;
    _rows.clear();
    delete _placeholder;
    _placeholder = nullptr;
    delete _spinner;
    _spinner = nullptr;
    while (QLayoutItem *item = _listColumn->takeAt(0))
        delete item;

    QList<SpaceTag> held = _tags ? _tags->tags() : QList<SpaceTag>();
    const bool loading = _tags && _tags->isLoading();
    const std::optional<QString> error = _tags ? _tags->error() : std::nullopt;
    auto centred = [this](const QString &text, const std::optional<QColor> &color) {
        auto *label = new QLabel(_listBody);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        if (color)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(color->name()));
        _placeholder = label;
        _listColumn->addStretch(1);
        _listColumn->addWidget(label);
        _listColumn->addStretch(1);
    };
    if (loading && held.isEmpty()) {
        _spinner = new Spinner(_listBody);
        _listColumn->addStretch(1);
        _listColumn->addWidget(_spinner, 0, Qt::AlignCenter);
        _listColumn->addStretch(1);
        return;
    }
    if (error && held.isEmpty()) {
        centred(*error, appTheme(this).colorScheme.error);
        return;
    }
    std::stable_sort(held.begin(), held.end(),
        [](const SpaceTag &a, const SpaceTag &b) { return a.name.toLower() < b.name.toLower(); });
    for (const SpaceTag &tag : std::as_const(held)) {
        if (_options.onTagResolved)
            _options.onTagResolved(tag);
    }
    QList<SpaceTag> shown;
    for (const SpaceTag &tag : std::as_const(held)) {
        if (_filterText.isEmpty() || tag.name.contains(_filterText, Qt::CaseInsensitive))
            shown << tag;
    }
    if (shown.isEmpty()) {
        centred(_filterText.isEmpty() ? QStringLiteral("Нет доступных тегов")
                                      : QStringLiteral("Нет тегов по запросу \"") + _filterText + QLatin1Char('"'),
            std::nullopt);
        return;
    }
    for (const SpaceTag &tag : std::as_const(shown)) {
        auto *row = new QWidget(_listBody);
        row->setFixedHeight(kTagSelectorRowHeight);
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(Spacing::small, 0, Spacing::small, 0);
        line->addWidget(new SpaceTagChip(tag, {}, true, row), 0, Qt::AlignVCenter);
        line->addStretch(1);
        auto *box = new QCheckBox(row);
        box->setChecked(_options.selectedTagIds.contains(tag.id));
        const QString tagId = tag.id;
        connect(box, &QCheckBox::clicked, this, [this, tagId] {
            toggleTag(tagId);
            refreshTicks();
        });
        line->addWidget(box);
        row->setProperty("tagId", tagId);
        row->installEventFilter(this);
        _listColumn->addWidget(row);
        _rows.append({ tagId, row });
    }
    _listColumn->addStretch(1);
}

bool ConversationTagSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *row = qobject_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
            toggleTag(row->property("tagId").toString());
            refreshTicks();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
