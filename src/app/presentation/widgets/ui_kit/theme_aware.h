#pragma once

class QWidget;

// Repaints `widget` whenever the process theme changes (custom-painted controls
// read their colours at paint time).
void repaintOnThemeChange(QWidget *widget);
