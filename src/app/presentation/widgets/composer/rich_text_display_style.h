#pragma once

#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

struct ColorScheme;

// Colour of a link's text in the composer.
inline constexpr QRgb kRichTextLinkColor = 0xFF17747C;

// The character format of one displayed piece of the composer, on top of the
// editor's base font. `muted` dims block prefixes, fences and link syntax;
// `link` colours the link text.
QTextCharFormat richTextPieceFormat(const DisplayPiece &piece, const QFont &baseFont, const QColor &muted,
    const QColor &link = QColor::fromRgba(kRichTextLinkColor));

// The theme's on-surface-variant colour, or on-surface when the theme has none.
QColor richTextMutedColor(const ColorScheme &scheme);
