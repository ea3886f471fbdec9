#pragma once

#include "domain/entities/space_member.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QCoro/QCoroTask>
#include <QPointer>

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
//
// Drawn inside the window as a card under its anchor, with its own
// background, border and shadow: as a separate top-level window it got no
// frame and no background where no window manager draws them.
class FromUserPickerDialog : public ModalPopup
{
    Q_OBJECT
public:
    using MemberSearch = std::function<QCoro::Task<QList<SpaceMember>>(QString)>;
    static constexpr qint64 kDebounceMs = 250;
    static constexpr int kAvatarSize = 28;
    // Room around the card for its shadow.
    static constexpr int kShadow = 12;
    // Item data of a member row beyond its text.
    enum Role { UserNameRole = Qt::UserRole + 1, UserIdRole, AvatarUrlRole, ShownNameRole };

    // Without `images` the rows show initials.
    FromUserPickerDialog(std::optional<QString> author, MemberSearch search, NetworkImageCache *images = nullptr,
        QWidget *parent = nullptr);
    ~FromUserPickerDialog() override;

    // The card opens under `anchor` (over it when there is no room below);
    // without one it is centred in the window.
    void setAnchor(QWidget *anchor);
    // The card's box inside the popup, without the shadow's margin.
    QRect cardRect() const;

    // Shows the picker over the window of `anchor`, under it, and completes
    // with the answer once it closes.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> ask(
        std::optional<QString> author, MemberSearch search, NetworkImageCache *images, QWidget *anchor);

    const std::optional<QString> &answer() const { return _answer; }
    QLabel *titleLabel() const { return _title; }
    QLineEdit *field() const { return _field; }
    QListWidget *list() const { return _list; }
    QLabel *hint() const { return _hint; }
    QPushButton *resetButton() const { return _reset; }
    const QList<SpaceMember> &members() const { return _members; }
    bool isLoading() const { return _loading; }

    // The member's name as the list shows it.
    static QString shownName(const SpaceMember &member);

protected:
    QRect placement(const QRect &area) const override;
    void opened() override;
    // The card follows its anchor when the page's layout moves it.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(QString text);
    void refresh();
    void finish(std::optional<QString> answer);

    MemberSearch _search;
    std::optional<QString> _answer;
    QPointer<QWidget> _anchor;
    QLabel *_title = nullptr;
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
