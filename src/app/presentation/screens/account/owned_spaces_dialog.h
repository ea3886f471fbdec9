#pragma once

#include "domain/entities/account_delete_result.h"
#include "domain/entities/space.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include <memory>
#include <optional>

class QLabel;

// One space of the owned-spaces dialog: its name, its member count and a
// chevron. It opens the space's settings only when the user's space list
// holds it.
class OwnedSpaceRow : public QWidget
{
    Q_OBJECT
public:
    OwnedSpaceRow(const BlockingSpace &space, bool clickable, QWidget *parent = nullptr);

    const BlockingSpace &space() const { return _space; }
    bool isClickable() const { return _clickable; }
    QLabel *nameLabel() const { return _name; }
    QLabel *countLabel() const { return _count; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshColors();

    BlockingSpace _space;
    bool _clickable = false;
    bool _hovered = false;
    QLabel *_name = nullptr;
    QLabel *_count = nullptr;
    QLabel *_chevron = nullptr;
};

// "Передайте владение пространствами": the spaces that keep the account from
// being deleted. Choosing a row the user can open closes the dialog with that
// space in `chosen`; "Закрыть" or a click outside close it with none.
class OwnedSpacesDialog : public AppDialog
{
    Q_OBJECT
public:
    using Chosen = std::shared_ptr<std::optional<Space>>;

    // `known`: the spaces of the user's space list.
    OwnedSpacesDialog(
        const QList<BlockingSpace> &blocking, const QList<Space> &known, Chosen chosen, QWidget *parent = nullptr);

    QList<OwnedSpaceRow *> rows() const { return _rows; }

private:
    QList<OwnedSpaceRow *> _rows;
    Chosen _chosen;
};
