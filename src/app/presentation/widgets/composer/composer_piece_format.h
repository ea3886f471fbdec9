#pragma once

#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QColor>
#include <QTextCharFormat>

// How one displayed piece of the composer's text looks, over the field's base
// font. `muted` colours the block decorations (quote marker, list prefixes,
// fences, link syntax).
QTextCharFormat composerPieceFormat(const DisplayPiece &piece, const QColor &muted);
