/*
 * Turns the tags held by a shared provider into a sorted, filtered check list. Both the provider's
 * change signal and the search field lead to rebuildList, which recreates the rows from scratch,
 * while loading is only requested here and its result comes back through that same signal. Ticks
 * and their reporting are left to the base class.
 */
#include "presentation/widgets/tags/conversation_tag_selector.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/tags/space_tag_chip.h"

#include <QHBoxLayout>

#include <algorithm>

namespace {
constexpr int kTagSelectorRowHeight = 40;
} // namespace

// The base class is initialised before the members, so it copies the selection and its callback
// out of `options` before the rest is moved into _options. The provider is held by reference and
// has to outlive this widget.
ConversationTagSelector::ConversationTagSelector(SpaceTagsProvider &tags, Options options, QWidget *parent)
    : CheckListSelector({ QStringLiteral("Фильтр тегов..."), QStringLiteral("Очистить фильтр"), kTagSelectorRowHeight,
                            options.selectedTagIds, options.onSelectionChanged },
        parent)
    , _tags(tags)
    , _options(std::move(options))
{
    connect(this, &CheckListSelector::searchChanged, this, [this](const QString &text) {
        _filterText = text;
        rebuildList();
    });
    connect(&_tags, &SpaceTagsProvider::changed, this, &ConversationTagSelector::rebuildList);
    rebuildList();
    scheduleLoad();
}

// Setting the same space again does not cause another load. The rows are not cleared here; they
// stay until the next rebuild.
void ConversationTagSelector::setSpaceId(const QString &spaceId)
{
    if (spaceId == _options.spaceId)
        return;
    _options.spaceId = spaceId;
    scheduleLoad();
}

void ConversationTagSelector::scheduleLoad()
{
    // Defers the load until control is back in the event loop. The space id is read when the timer
    // fires, so after quick changes from "a" to "b" both pending loads ask for "b".
    Timer::singleShot(0, this, [this] { launchTask(this, _tags.loadTagsOnly(_options.spaceId), "load tags only"); });
}

void ConversationTagSelector::rebuildList()
{
    QList<SpaceTag> held = _tags.tags();
    const std::optional<QString> error
        = _tags.error() ? std::optional<QString>(spaceRefusalText(*_tags.error())) : std::nullopt;
    // The base class takes over the display while loading or on an error, and is told whether
    // there are tags to show; when it returns true, no rows are built.
    if (showLoadingOrError(held.isEmpty(), _tags.isLoading(), error))
        return;
    // Sorts the local copy, leaving the provider's order alone. Case is ignored, and tags with
    // equal names keep the provider's order.
    std::stable_sort(held.begin(), held.end(),
        [](const SpaceTag &a, const SpaceTag &b) { return a.name.toLower() < b.name.toLower(); });
    // Reports every held tag before filtering, so the screen also learns of tags the filter hides.
    // This repeats on each rebuild, including each edit of the filter, so the callback must accept
    // the same tag again.
    for (const SpaceTag &tag : std::as_const(held)) {
        if (_options.onTagResolved)
            _options.onTagResolved(tag);
    }
    QList<Row> rows;
    for (const SpaceTag &tag : std::as_const(held)) {
        if (!_filterText.isEmpty() && !tag.name.contains(_filterText, Qt::CaseInsensitive))
            continue;
        Row row;
        row.id = tag.id;
        // Captures the tag by value, because the loop variable is gone by the time the base class
        // may call this to fill the row.
        row.fill = [tag](QWidget *parent, QHBoxLayout *line) {
            line->addWidget(new SpaceTagChip(tag, {}, true, parent), 0, Qt::AlignVCenter);
            line->addStretch(1);
        };
        rows << row;
    }
    if (rows.isEmpty()) {
        showMessage(_filterText.isEmpty() ? QStringLiteral("Нет доступных тегов")
                                          : QStringLiteral("Нет тегов по запросу \"") + _filterText + QLatin1Char('"'));
        return;
    }
    showRows(rows);
}

#include "moc_conversation_tag_selector.cpp"
