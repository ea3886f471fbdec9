#pragma once

#include "domain/entities/space_invite_link.h"

#include <QColor>
#include <QDateTime>
#include <QLabel>

// The texts and tones the invite links tab shows for a link; shared by the
// default link card and the custom links list.
class InviteLinkDisplay
{
public:
    enum class Tone { accent, warning, success, error, muted };

    struct Status
    {
        QString label;
        Tone tone = Tone::accent;
    };

    // "Активна", "Отозвана", ...; an unknown status shows its own text.
    static Status status(const QString &status);
    // "Без тегов", "1 тег", "3 тега", "5 тегов".
    static QString tagCountText(qsizetype count);
    // "По заявке · 2 тега".
    static QString rulesSummary(const SpaceInviteLink &link);
    // The trimmed label, or "Без названия".
    static QString linkLabel(const SpaceInviteLink &link);
    static QString activityText(const SpaceInviteLink &link);
    static QString usesText(const SpaceInviteLink &link);
    static QString expiresText(const SpaceInviteLink &link, const QDateTime &now);
    // Active, no approval, no use limit and no expiry: anyone gets in.
    static bool isUnrestrictedDirectLink(const SpaceInviteLink &link);
    // A plain-text label in one of the theme's text styles.
    static QLabel *label(const QString &text, const char *style, QWidget *parent, bool wordWrap = false);
    // The tone's colour; muted is the theme's secondary text.
    static QColor toneColor(Tone tone, const QWidget *widget = nullptr);
    // Sets a style sheet only when it differs: setting the same one again
    // still restyles the widget and its children.
    static void setStyleSheetIfChanged(QWidget *widget, const QString &sheet);
};

// A short one-line label in a tone colour on a faint box of that tone.
class SoftPill : public QLabel
{
    Q_OBJECT
public:
    explicit SoftPill(QWidget *parent = nullptr);
    void setPill(const QString &text, InviteLinkDisplay::Tone tone);
    InviteLinkDisplay::Tone tone() const { return _tone; }

private:
    void restyle();

    InviteLinkDisplay::Tone _tone = InviteLinkDisplay::Tone::accent;
};
