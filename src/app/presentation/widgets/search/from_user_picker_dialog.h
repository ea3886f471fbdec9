#pragma once

#include "domain/entities/space_member.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class NetworkImageCache;
class QListWidget;
class QProgressBar;
class QPushButton;
class Timer;

// Picks the member whose messages a search is limited to. The answer is a
// user name, an empty text (clear the filter) or nothing (dismissed).
class FromUserPickerDialog : public QDialog
{
    Q_OBJECT
public:
    using MemberSearch = std::function<QCoro::Task<QList<SpaceMember>>(QString)>;
    static constexpr qint64 kDebounceMs = 250;
    static constexpr int kAvatarSize = 28;
    // Item data of a member row beyond its text.
    enum Role { UserNameRole = Qt::UserRole + 1, UserIdRole, AvatarUrlRole, ShownNameRole };

    // Without `images` the rows show initials.
    FromUserPickerDialog(std::optional<QString> author, MemberSearch search, NetworkImageCache *images = nullptr,
        QWidget *parent = nullptr);
    ~FromUserPickerDialog() override;

    const std::optional<QString> &answer() const { return _answer; }
    QLineEdit *field() const { return _field; }
    QListWidget *list() const { return _list; }
    QLabel *hint() const { return _hint; }
    QPushButton *resetButton() const { return _reset; }
    const QList<SpaceMember> &members() const { return _members; }
    bool isLoading() const { return _loading; }

    // The member's name as the list shows it.
    static QString shownName(const SpaceMember &member);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    QCoro::Task<> load(QString text);
    void refresh();
    void finish(std::optional<QString> answer);

    MemberSearch _search;
    std::optional<QString> _answer;
    QLineEdit *_field = nullptr;
    QProgressBar *_progress = nullptr;
    QListWidget *_list = nullptr;
    QLabel *_hint = nullptr;
    QPushButton *_reset = nullptr;
    Timer *_debounce = nullptr;
    QList<SpaceMember> _members;
    bool _loading = false;
    int _generation = 0;
    bool _started = false;
};
