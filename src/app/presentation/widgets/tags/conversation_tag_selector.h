#pragma once

#include "domain/entities/space_tag.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class SpaceTagsProvider;
class Spinner;

// The space's tags with a filter and a tick per row, for the screens that
// give tags access to a conversation. The selection belongs to the screen: a
// toggle reports the new list, the screen shows it back.
class ConversationTagSelector : public QWidget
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

    ConversationTagSelector(SpaceTagsProvider *tags, Options options, QWidget *parent = nullptr);

    void setSelectedTagIds(const QStringList &ids);
    void setSpaceId(const QString &spaceId);

    QLineEdit *filterField() const { return _filter; }
    QToolButton *clearButton() const { return _clear; }
    QLabel *placeholder() const { return _placeholder; }
    Spinner *spinner() const { return _spinner; }
    QStringList listedTagIds() const;
    QCheckBox *checkBoxFor(const QString &tagId) const;
    QWidget *rowFor(const QString &tagId) const;

private:
    void scheduleLoad();
    void toggleTag(const QString &tagId);
    void rebuildList();
    void refreshTicks();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<SpaceTagsProvider> _tags;
    Options _options;
    QString _filterText;
    QLineEdit *_filter = nullptr;
    QToolButton *_clear = nullptr;
    QWidget *_listBody = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QLabel *_placeholder = nullptr;
    Spinner *_spinner = nullptr;
    QList<QPair<QString, QWidget *>> _rows;
};
