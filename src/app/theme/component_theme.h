/*
 * Holds the colours, sizes and text styles that the style sheet and palette read for standard
 * controls; sizes have usable defaults, while colours start out invalid until a theme fills them
 * in.
 */
#pragma once

#include "theme/text_theme.h"

// Defaults of the standard controls: shapes, borders and their colours.
struct ComponentTheme
{
    qreal cornerRadius = 8;
    qreal elevation = 0;

    QColor appBarBackground;
    QColor appBarForeground;
    TextStyle appBarTitle;

    QColor cardBackground;
    QColor cardBorder;
    qreal cardBorderWidth = 1;

    QColor filledButtonBackground;
    QColor filledButtonForeground;
    // The style sheet reads only the size and weight; button colours come from the separate colour
    // fields.
    TextStyle buttonText;
    QColor textButtonForeground;

    QColor inputFill;
    QColor inputBorder;
    qreal inputBorderWidth = 1;
    QColor inputFocusedBorder;
    // The style sheet's focus padding is one pixel smaller to match this width, so change the two
    // together.
    qreal inputFocusedBorderWidth = 2;
    QColor inputErrorBorder;
    // Its size sets the font of the whole input, and its colour becomes the palette's placeholder
    // colour.
    TextStyle inputHint;

    QColor divider;
    qreal dividerThickness = 1;

    qreal iconSize = 20;
    QColor iconColor;

    QColor toggleActive;
    QColor toggleActiveTrack;

    QColor popupMenuBackground;
    QColor dialogBackground;
    qreal dialogCornerRadius = 12;
    QColor bottomSheetBackground;
    qreal bottomSheetCornerRadius = 16;
    QColor barrier;

    // Short notices at the bottom of the window.
    QColor snackBarSuccess;
    QColor snackBarError;
    QColor snackBarInfo;
    QColor snackBarInfoForeground;
    QColor snackBarAction;

    static ComponentTheme lerp(const ComponentTheme &from, const ComponentTheme &to, double t);
};
