#pragma once

#include <QPointer>
#include <QToolButton>

class SpaceTagsProvider;

// The small "+" after a member's tag chips, for users who may manage tags.
// Choosing a tag to give comes with the tag screens.
class InlineTagAssigner : public QToolButton
{
    Q_OBJECT
public:
    InlineTagAssigner(SpaceTagsProvider *tags, QString spaceId, QString userId, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    const QString &userId() const { return _userId; }

private:
    QPointer<SpaceTagsProvider> _tags;
    QString _spaceId;
    QString _userId;
};
