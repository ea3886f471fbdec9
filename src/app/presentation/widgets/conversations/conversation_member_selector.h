#pragma once

#include "domain/entities/space_member.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SpaceMembersProvider;
class Spinner;
class Timer;

// The searchable list of a space's members with a tick per row. The
// selection belongs to the screen: a toggle reports the new list and the
// screen shows it back through setSelectedUserIds. The selector loads through
// a member holder of its own (pages of 50), disposed with it.
class ConversationMemberSelector : public QWidget
{
    Q_OBJECT
public:
    using MembersFactory = std::function<std::unique_ptr<SpaceMembersProvider>()>;

    struct Options
    {
        QString spaceId;
        std::optional<QString> currentUserId; // shows "Вы" and cannot be toggled
        QStringList selectedUserIds;
        std::function<void(QStringList)> onSelectionChanged;
        std::function<void(const SpaceMember &)> onMemberResolved;
        QSet<QString> excludedUserIds;
    };

    static constexpr int kPageLimit = 50;
    static constexpr qint64 kDebounceMs = 450;
    static constexpr int kMinQueryLength = 2;
    static constexpr int kAvatarSize = 36;

    ConversationMemberSelector(MembersFactory makeMembers, Options options, QWidget *parent = nullptr);
    ~ConversationMemberSelector() override;

    void setSelectedUserIds(const QStringList &ids);
    void setSpaceId(const QString &spaceId);

    const QString &query() const { return _query; }
    QLineEdit *searchField() const { return _search; }
    QToolButton *clearButton() const { return _clear; }
    QLabel *minLengthLine() const { return _minLength; }
    // The centred text in place of the list (empty, error), or null.
    QLabel *placeholder() const { return _placeholder; }
    Spinner *spinner() const { return _spinner; }
    // The listed user ids, in order.
    QStringList listedUserIds() const;
    // The row's tick; null for the current user's row or an id not listed.
    QCheckBox *checkBoxFor(const QString &userId) const;
    QWidget *rowFor(const QString &userId) const;
    SpaceMembersProvider *membersProvider() const { return _members.get(); }

private:
    void onSearchChanged(const QString &text);
    void scheduleLoad(std::optional<QString> query);
    void toggleMember(const QString &userId);
    void rebuildList();
    void refreshTicks();
    bool eventFilter(QObject *watched, QEvent *event) override;

    Options _options;
    std::unique_ptr<SpaceMembersProvider> _members;
    QString _query;
    QLineEdit *_search = nullptr;
    QToolButton *_clear = nullptr;
    QLabel *_minLength = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_listBody = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QLabel *_placeholder = nullptr;
    Spinner *_spinner = nullptr;
    Timer *_debounce = nullptr;
    QList<QPair<QString, QWidget *>> _rows;
};
