#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// A scrolling form page: the content in a column at most `maxWidth` wide,
// centred, with the section margin around it. Widgets of the form go on
// `form` and into `column`.
struct CentredFormColumn
{
    QScrollArea *scroll = nullptr;
    QWidget *form = nullptr;
    QVBoxLayout *column = nullptr;

    static CentredFormColumn make(QWidget *parent, int maxWidth);
    // The centred heading and, under it, the subtitle of a form.
    void addHeading(const QString &heading, const QString &subtitle) const;
};
