#pragma once

#include "media/screen/desktop_capturer.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <optional>

class AppButton;
class QLabel;
class QStackedWidget;
class QTabBar;
class Timer;

// One capture source in the picker's grid: its thumbnail over its name.
class ScreenSourceTile : public QWidget
{
    Q_OBJECT
public:
    ScreenSourceTile(DesktopCaptureSource source, QWidget *parent = nullptr);

    const DesktopCaptureSource &source() const { return _source; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // A new thumbnail: this tile alone repaints.
    void setThumbnail(const QImage &thumbnail, int revision);
    int revision() const { return _revision; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 4; }

signals:
    void tapped();
    void doubleTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    DesktopCaptureSource _source;
    bool _selected = false;
    int _revision = 0;
};

// The picker of a screen or window to share: two tabs of live thumbnails,
// refreshed every 5 s while the application is in the foreground.
class ScreenSourcePickerDialog : public ModalPopup
{
    Q_OBJECT
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 500;
    static constexpr qint64 kRefreshMs = 5000;
    static constexpr qint64 kClosedNoticeMs = 2000;
    static inline const QString kNoSourcesText = QStringLiteral(
        "Нет доступных источников. Сеанс рабочего стола не сообщил ни одного экрана или окна: проверьте, что "
        "приложение запущено в графическом сеансе X11.");
    static inline const QString kListFailedText = QStringLiteral(
        "Не удалось получить список источников: экран рабочего стола недоступен для чтения. Проверьте, что "
        "приложение запущено в графическом сеансе X11.");

    explicit ScreenSourcePickerDialog(DesktopCapturer *capturer);
    ~ScreenSourcePickerDialog() override;

    // 240 x 160 logical pixels in device pixels, rounded.
    static QSize thumbnailSize(qreal devicePixelRatio);

    const QList<DesktopCaptureSource> &screens() const { return _screens; }
    const QList<DesktopCaptureSource> &windows() const { return _windows; }
    const std::optional<DesktopCaptureSource> &selected() const { return _selected; }
    const std::optional<DesktopCaptureSource> &chosen() const { return _chosen; }
    bool isLoading() const { return _loading; }
    QString errorText() const { return _errorText; }
    QTabBar *tabs() const { return _tabs; }
    AppButton *shareButton() const { return _share; }
    AppButton *cancelButton() const { return _cancel; }
    ScreenSourceTile *tileFor(const QString &id) const { return _tiles.value(id); }
    // The centred text of a tab page without sources, empty when it has some.
    QString emptyTextOf(int tab) const;

    void select(const DesktopCaptureSource &source);
    void confirm();

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;
    void opened() override;

private:
    QCoro::Task<> loadSources();
    void listenToChanges();
    void refreshTick();
    void onAdded(const DesktopCaptureSource &source);
    void onRemoved(const DesktopCaptureSource &source);
    void onThumbnail(const DesktopCaptureSource &source);
    void rebuild();
    QWidget *buildGrid(const QList<DesktopCaptureSource> &sources, int columns);
    bool isShown() const { return isOpen(); }

    QPointer<DesktopCapturer> _capturer;
    QList<DesktopCaptureSource> _screens;
    QList<DesktopCaptureSource> _windows;
    std::optional<DesktopCaptureSource> _selected;
    std::optional<DesktopCaptureSource> _chosen;
    bool _loading = true;
    bool _started = false;
    QString _errorText;
    Timer *_refresh = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
    QHash<QString, int> _revisions;
    QHash<QString, QPointer<ScreenSourceTile>> _tiles;
    Qt::ApplicationState _applicationState = Qt::ApplicationActive;
    QMetaObject::Connection _lifecycle;

    QTabBar *_tabs = nullptr;
    QStackedWidget *_body = nullptr;
    AppButton *_share = nullptr;
    AppButton *_cancel = nullptr;
    QList<QWidget *> _pages;
};

// Opens the picker over `context`; completes with the chosen source, or
// nothing when it was closed another way.
[[nodiscard]] QCoro::Task<std::optional<DesktopCaptureSource>> showScreenSourcePicker(
    QWidget *context, DesktopCapturer *capturer);

// The picker as the call state holder asks it: the chosen source's id.
[[nodiscard]] QCoro::Task<std::optional<QString>> pickScreenSourceId(
    QWidget *context, QPointer<DesktopCapturer> capturer);
