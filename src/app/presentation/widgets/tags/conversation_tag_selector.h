#pragma once

#include "domain/entities/space_tag.h"
#include "presentation/widgets/common/check_list_selector.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class SpaceTagsProvider;

// The space's tags with a filter and a tick per row, for the screens that
// give tags access to a conversation. The selection belongs to the screen: a
// toggle reports the new list, the screen shows it back.
class ConversationTagSelector : public CheckListSelector
{
    Q_OBJECT
public:
    struct Options
    {
        QString spaceId;
        QStringList selectedTagIds;
        std::function<void(QStringList)> onSelectionChanged;
        std::function<void(const SpaceTag &)> onTagResolved;
    };

    ConversationTagSelector(SpaceTagsProvider &tags, Options options, QWidget *parent = nullptr);

    void setSelectedTagIds(const QStringList &ids) { setSelectedIds(ids); }
    void setSpaceId(const QString &spaceId);

    QLineEdit *filterField() const { return searchField(); }
    QStringList listedTagIds() const { return listedIds(); }

private:
    void scheduleLoad();
    void rebuildList();

    SpaceTagsProvider &_tags;
    Options _options;
    QString _filterText;
};
