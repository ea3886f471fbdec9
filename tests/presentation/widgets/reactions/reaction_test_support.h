/*
 * Builds reaction entities from a few arguments and gives tests a shown window in a chosen theme.
 * The builders fill the entities' field structs, while the window sets the shared theme
 * controller, so its theme reaches beyond the window for as long as it lives.
 */
#pragma once

// Small builders and a themed window for the reaction views' tests.
#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QWidget>

inline ReactionUser sheetReactionUser(const QString &id, const QString &username, const QString &first = {})
{
    ReactionUser::Fields f;
    f.userId = id;
    f.username = username;
    // An empty `first` leaves the field untouched, so the entity keeps its default instead of
    // being given an empty name.
    if (!first.isEmpty())
        f.firstName = first;
    return ReactionUser(std::move(f));
}

inline ReactionSummary sheetReaction(
    const QString &key, const QString &value, int count, bool mine = false, QList<ReactionUser> users = {})
{
    return ReactionSummary(ReactionSummary::Fields { key, value, count, mine, std::move(users) });
}

// `active` comes second among the optional arguments here but last in the field struct, after
// `label` and `isDefault`; the initializer is positional, so keep its order.
inline ReactionPreset sheetPreset(
    const QString &key, const QString &value, bool active = true, const QString &label = {}, bool isDefault = false)
{
    return ReactionPreset(ReactionPreset::Fields { key, value, label, isDefault, active });
}

// A shown top-level window of a fixed size in the given theme; light again afterwards.
class ThemedWindow
{
public:
    explicit ThemedWindow(QSize size = QSize(800, 600), Brightness brightness = Brightness::light)
    {
        // The theme is set before the window is shown, so its first paint already uses it.
        ThemeController::instance().setBrightness(brightness, false);
        window.resize(size);
        window.setAutoFillBackground(true);
        window.show();
        QApplication::processEvents();
    }
    ~ThemedWindow() { ThemeController::instance().setBrightness(Brightness::light, false); }

    QWidget window;
};
