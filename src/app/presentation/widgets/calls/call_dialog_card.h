#pragma once

#include "presentation/widgets/ui_kit/modal_popup.h"

// A call dialog's centred card: the content fills it, at most `maxWidth` wide
// (exactly that wide when `fixedHeight` is set), with its own corner radius.
class CallDialogCard : public ModalPopup
{
    Q_OBJECT
public:
    CallDialogCard(QWidget *content, int maxWidth, qreal radius, int fixedHeight = 0);

    QWidget *content() const { return _content; }

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;
    // The content changing its layout (a section swapped in) places the card again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_content = nullptr;
    int _maxWidth = 0;
    qreal _radius = 0;
    int _fixedHeight = 0;
};

// A small upper-case caption over a group of a call sheet.
class QLabel;
QLabel *callSheetCaption(const QString &text, QWidget *parent);
// The ground of a call sheet: the dialog colour, outlined, with rounded corners.
void paintCallSheetGround(QWidget *widget, qreal radius);
// A one-pixel line between groups.
QWidget *callSheetDivider(QWidget *parent);
