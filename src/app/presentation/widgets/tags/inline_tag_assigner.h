#pragma once

#include "domain/entities/space_tag.h"

#include <QPointer>
#include <QToolButton>

#include <functional>
#include <optional>

class ModalPopup;
class QLineEdit;
class SpaceTagsProvider;

// The small "+" after a member's tag chips, for users who may manage tags:
// gives the member one more tag, chosen from those the member lacks, or a new
// one made in the tag editor. On a window at least 600 wide the choice hangs
// under the control; narrower, it is a bottom sheet. A refused assignment
// shows the holder's error as a notice.
class InlineTagAssigner : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kWideWindow = 600;
    static constexpr int kPanelWidth = 260;
    static constexpr int kPanelHeight = 320;
    static constexpr int kSheetListHeight = 280;

    // Opens the tag editor for a new tag; `done` gets the saved tag, or none.
    using CreateTag = std::function<void(std::function<void(std::optional<SpaceTag>)> done)>;

    struct Context
    {
        QPointer<SpaceTagsProvider> tags;
        QString spaceId;
        QString userId;
        CreateTag createTag;
    };

    explicit InlineTagAssigner(Context context, QWidget *parent = nullptr);
    ~InlineTagAssigner() override;

    // The same choice for a control painted at `anchorRect` of `anchor` (the
    // member table's rows). An open choice of `current` closes instead; the
    // result is the choice now open, if any.
    static ModalPopup *toggleChoice(
        const Context &context, QWidget *anchor, const QRect &anchorRect, ModalPopup *current = nullptr);

    // The tags a member may still be given, filtered and ordered by name.
    static QList<SpaceTag> candidates(const SpaceTagsProvider *tags, const QString &userId, const QString &search);

    ModalPopup *openChoice() const { return _open; }

private:
    Context _context;
    QPointer<ModalPopup> _open;
};
