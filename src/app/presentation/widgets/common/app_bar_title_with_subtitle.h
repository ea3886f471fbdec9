#pragma once

#include <QWidget>

#include <optional>

class ElidedLabel;

// Title of a title bar on one line, with an optional smaller subtitle under it.
// Blank subtitles and tooltips are not shown; the pair is one heading for
// assistive technology.
class AppBarTitleWithSubtitle : public QWidget
{
    Q_OBJECT
public:
    explicit AppBarTitleWithSubtitle(const QString &title = {}, std::optional<QString> subtitle = std::nullopt,
        std::optional<QString> tooltip = std::nullopt, std::optional<QString> accessibilityLabel = std::nullopt,
        QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setSubtitle(std::optional<QString> subtitle);
    void setTooltip(std::optional<QString> tooltip);
    void setAccessibilityLabel(std::optional<QString> label);

    // The trimmed subtitle when it is shown, otherwise empty.
    QString shownSubtitle() const;
    bool isSubtitleShown() const;

    ElidedLabel *titleLabel() const { return _title; }
    ElidedLabel *subtitleLabel() const { return _subtitle; }

private:
    void refresh();

    std::optional<QString> _subtitleText;
    std::optional<QString> _tooltip;
    std::optional<QString> _accessibilityLabel;
    ElidedLabel *_title = nullptr;
    ElidedLabel *_subtitle = nullptr;
};
