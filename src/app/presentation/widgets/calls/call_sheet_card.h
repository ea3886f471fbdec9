#pragma once

#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QColor>
#include <QFont>

#include <functional>

class FormScrollArea;
class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;
class Spinner;

// A rounded card centred over the window around one view of the call sheets:
// at most `maxWidth` wide and `maxHeightFraction` of the window high, 24 px
// from its edges; the view scrolls when it is taller. The card follows the
// view's height as its content changes.
class CallSheetCard : public ModalPopup
{
    Q_OBJECT
public:
    static constexpr int kWindowMargin = 24;
    static constexpr int kCornerRadius = 16;

    CallSheetCard(QWidget *content, int maxWidth, qreal maxHeightFraction = 1.0);

    QWidget *content() const { return _content; }

protected:
    QRect placement(const QRect &area) const override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_content = nullptr;
    FormScrollArea *_scroll = nullptr;
    int _maxWidth = 0;
    qreal _maxHeightFraction = 1.0;
};

// Pieces the guest sheets share.
namespace call_sheet {

inline constexpr QRgb kAccent = 0xFF2BA9B3;
inline constexpr QRgb kGreen = 0xFF43B581;
inline constexpr QRgb kAmber = 0xFFFAA61A;
inline constexpr QRgb kRed = 0xFFED4245;

// The column of a sheet's view with what every sheet starts with: the header
// (an accent icon, the title, the close button), the loading spinner and the
// error box.
struct SheetTop
{
    QVBoxLayout *column = nullptr;
    QLabel *icon = nullptr;
    QLabel *title = nullptr;
    QToolButton *close = nullptr;
    Spinner *progress = nullptr;
    QLabel *error = nullptr;
};
SheetTop sheetTop(QWidget *view, const QString &icon, const QString &title);
// A small white spinner in the middle of a filled button, for when it runs.
Spinner *buttonSpinner(QAbstractButton *button);
// Runs `start` once the view's first frame has passed, unless the view has gone.
void afterFirstFrame(QWidget *view, std::function<void()> start);

// `text` laid out in `width` with `font` (breaking inside a word that does not
// fit), its lines joined by line breaks, cut with an ellipsis at the end of
// the last allowed line.
QString elideToLines(const QString &text, const QFont &font, int width, int lines);

// A theme icon in one fixed colour.
QLabel *iconLabel(const QString &name, int size, QColor color, QWidget *parent);
// The header's close button, "Закрыть", in the theme's secondary colour.
QToolButton *closeButton(QWidget *parent);
// The error text in red on a pale red box; hidden until given a text.
QLabel *errorBox(QWidget *parent);

} // namespace call_sheet
