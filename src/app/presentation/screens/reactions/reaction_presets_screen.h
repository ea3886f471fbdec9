#pragma once

#include "domain/entities/reaction_preset.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class AppSwitch;
class MessagesProvider;
class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The reaction palette of one space: every preset with an on/off switch, and
// a button that adds one. Reads and writes go through the message store; the
// server decides who may change the palette, and a refused change shows its
// error while the list stays as it was (it changes only through a reload).
class ReactionPresetsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = QStringLiteral("/reaction-presets");
    static constexpr QRgb kDarkTeal = 0xFF1A7F87;

    ReactionPresetsScreen(QString spaceId, MessagesProvider &store, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    const QList<ReactionPreset> &presets() const { return _presets; }
    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    const std::optional<QString> &errorText() const { return _error; }
    // The centred text of an empty palette, when shown.
    QString emptyText() const;
    QList<AppSwitch *> switches() const { return _switches; }
    QToolButton *addButton() const { return _add; }
    AppDialog *addDialog() const { return _dialog; }

    // Loads the palette again (also the error view's retry).
    void reload();
    // Sends the preset at `index` with its active flag inverted, unless a change is being sent.
    void togglePreset(int index);
    // Opens the add dialog.
    AppDialog *openAddDialog();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> save(ReactionPreset preset);
    void refresh();
    QWidget *buildList();
    void placeAddButton();

    QString _spaceId;
    MessagesProvider &_store;
    QList<ReactionPreset> _presets;
    bool _loading = true;
    bool _saving = false;
    std::optional<QString> _error;
    quint64 _loadGeneration = 0;

    QWidget *_bodyHost = nullptr;
    QVBoxLayout *_bodyLayout = nullptr;
    QWidget *_current = nullptr;
    QLabel *_empty = nullptr;
    QList<AppSwitch *> _switches;
    QToolButton *_add = nullptr;
    QPointer<AppDialog> _dialog;
};
