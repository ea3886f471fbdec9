#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class SpaceTagsProvider;

// The tags of a space beside the member list (or in a sheet): for now its
// header, "Управление тегами" with a close control; the list and the way into
// the tag editor come with the tag screens.
class TagManagementPanel : public QWidget
{
    Q_OBJECT
public:
    TagManagementPanel(
        SpaceTagsProvider *tags, QString spaceId, std::function<void()> onClose, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    QLabel *titleLabel() const { return _title; }
    QToolButton *closeButton() const { return _close; }

private:
    QPointer<SpaceTagsProvider> _tags;
    QString _spaceId;
    std::function<void()> _onClose;
    QLabel *_title = nullptr;
    QToolButton *_close = nullptr;
};
