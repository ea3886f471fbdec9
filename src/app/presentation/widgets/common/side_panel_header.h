#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class LinearProgressBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The bar over a side panel: an icon in the panel's accent, its title and a
// close button, with a line below.
struct SidePanelHeader
{
    static constexpr int kHeight = 56;
    static constexpr int kIconSize = 20;
    static constexpr int kLeftPadding = 16;

    // Object names of the bar and of its close button.
    QString barName;
    QString closeName;
    QString icon;
    QColor accent;
    QString title;
};

struct SidePanelHeaderBar
{
    QWidget *bar = nullptr;
    QToolButton *close = nullptr;
};

// Builds the bar as a child of `panel` (the caller places it); its close
// button runs `onClose`.
SidePanelHeaderBar buildSidePanelHeader(QWidget *panel, const SidePanelHeader &header, std::function<void()> onClose);

struct SidePanelTop
{
    // None without a header.
    QToolButton *close = nullptr;
    LinearProgressBar *progress = nullptr;
};

// Adds to `root` of `panel` the header bar, unless `header` is none, and the
// thin progress line under it.
SidePanelTop addSidePanelTop(
    QVBoxLayout *root, QWidget *panel, const std::optional<SidePanelHeader> &header, std::function<void()> onClose);
