#pragma once

#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QScrollArea>

// A form shown over a window in the layout its width calls for: from 600 px a
// centred card at most `maxWidth` wide and 24 px from the window's edges,
// under 600 px (the compact layout) a bottom sheet.
namespace form_popup {

inline constexpr int kWideFrom = 600;
inline constexpr int kMargin = 24;

// Whether the window of `context` takes the dialog rather than the sheet.
bool isWide(const QWidget *context);
// A popup holding `content` (it takes ownership), named `name` + "-dialog" or
// `name` + "-sheet"; the caller opens it over `context`.
ModalPopup *make(const QWidget *context, QWidget *content, int maxWidth, const QString &name);

} // namespace form_popup

// The wide layout's card: the content fills it; rounded, outlined.
class FormDialogCard : public ModalPopup
{
    Q_OBJECT
public:
    FormDialogCard(QWidget *content, int maxWidth);

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    int _maxWidth = 0;
};

// The scrolling fields of a form: asks for its content's whole height (the
// popup caps it at the window), so a sheet is not laid out shorter than its
// fields need while the window has room.
class FormScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override;

protected:
    // The fields' layout changing (styles applied, a field shown) changes the hint.
    bool eventFilter(QObject *watched, QEvent *event) override;
};
