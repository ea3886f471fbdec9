#pragma once

class QWidget;

// Repaints `widget` whenever the theme it is under changes (custom-painted controls
// read their colours at paint time).
void repaintOnThemeChange(QWidget *widget);
