#pragma once

#include "presentation/screens/media/image_viewer_screen.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QHash>
#include <QImage>
#include <QPointer>

class QLabel;
class QPushButton;

// The full-window layer of the image viewer: one page per image, paged by
// the arrows and keys, zoomed per page.
class ImageViewerLayer : public ModalPopup
{
    Q_OBJECT

public:
    ImageViewerLayer(
        QList<ViewableImage> images, int initialIndex, AttachmentViewServices services, QWidget *parent = nullptr);

    int currentIndex() const { return _currentIndex; }
    double scale() const { return _scale; }
    void closeScreen();
    void goToPrevious();
    void goToNext();
    void zoomIn();
    void zoomOut();
    void setScale(double scale);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void opened() override;
    QRect placement(const QRect &area) const override { return area; }

private:
    void showPage(int index);
    void request(int index);
    static QCoro::Task<> load(
        QPointer<ImageViewerLayer> self, ViewableImage image, int index, int limit, bool limitWidth);
    void refresh();
    QString displayName(int index) const;
    QString mimeType(int index) const;
    void download();

    QList<ViewableImage> _images;
    AttachmentViewServices _services;
    int _currentIndex = 0;
    double _scale = 1.0;
    QHash<int, double> _scales;
    // Each page is fetched once; an empty path is a failure.
    QHash<int, std::optional<QString>> _paths;
    QHash<int, double> _progress;
    QHash<int, QImage> _decoded;
    QHash<int, bool> _broken;

    QWidget *_topBar = nullptr;
    QWidget *_bottomBar = nullptr;
    QLabel *_nameLabel = nullptr;
    QLabel *_sizeLabel = nullptr;
    QLabel *_counterLabel = nullptr;
    QLabel *_zoomLabel = nullptr;
    QPushButton *_closeButton = nullptr;
    QPushButton *_previousButton = nullptr;
    QPushButton *_nextButton = nullptr;
    QPushButton *_zoomOutButton = nullptr;
    QPushButton *_zoomInButton = nullptr;
    QPushButton *_downloadButton = nullptr;
    QPushButton *_revealButton = nullptr;
};
