#pragma once

#include "domain/entities/space_tag.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SpaceTagsProvider;

// The tags of a space beside the member list (or in a sheet): each with how
// many loaded members carry it and how many codes it grants, the counter
// against the server's limit, and the way into the tag editor. Everything
// that changes tags shows only while the holder says the user may manage them,
// and follows the holder as it changes.
class TagManagementPanel : public QWidget
{
    Q_OBJECT
public:
    // Opens the tag editor for a tag, or for a new one.
    using OpenEditor = std::function<void(std::optional<SpaceTag>)>;

    TagManagementPanel(SpaceTagsProvider &tags, QString spaceId, std::function<void()> onClose,
        OpenEditor openEditor = {}, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    QLabel *titleLabel() const { return _title; }
    QToolButton *closeButton() const { return _close; }
    QToolButton *addButton() const { return _add; }
    // "progress", "error", "list" or "empty".
    QString bodyState() const { return _state; }
    // The listed tag ids, in order.
    QStringList listedTagIds() const;
    QWidget *rowFor(const QString &tagId) const;
    QLabel *counterLabel() const { return _counter; }
    QLabel *messageLabel() const { return _message; }
    // Rebuilds since creation (for the benchmark).
    int rebuilds() const { return _rebuilds; }

    void rebuild();

private:
    QWidget *tagRow(const SpaceTag &tag, bool canManage, QWidget *parent);

    SpaceTagsProvider &_tags;
    QString _spaceId;
    std::function<void()> _onClose;
    OpenEditor _openEditor;
    QLabel *_title = nullptr;
    QToolButton *_add = nullptr;
    QToolButton *_close = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_body = nullptr;
    QLabel *_counter = nullptr;
    QLabel *_message = nullptr;
    QList<QPair<QString, QWidget *>> _rows;
    // Rows kept from the last rebuild by tag id, with what they were drawn
    // from: a rebuild that finds a tag as it was moves its row over instead
    // of making it again, so a holder change costs only the rows it changed.
    struct KeptRow
    {
        QString drawnFrom;
        QPointer<QWidget> row;
    };
    QHash<QString, KeptRow> _kept;
    QString _keptStyle;
    QString _state;
    QPixmap _chevron;
    int _rebuilds = 0;
};
