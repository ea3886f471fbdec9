#pragma once

#include <QHash>
#include <QStackedWidget>

#include <functional>

// Page stack of a window. Pages are widgets owned by the navigator; a page that
// leaves the stack is deleted later, so it may still finish the slot that
// caused its removal. Only the top page is shown.
class AppNavigator : public QStackedWidget
{
    Q_OBJECT
public:
    using RouteBuilder = std::function<QWidget *()>;

    explicit AppNavigator(QWidget *parent = nullptr);
    ~AppNavigator() override;

    // The navigator that holds `widget` (or one of its ancestors), if any.
    static AppNavigator *of(const QWidget *widget);

    void registerRoute(const QString &name, RouteBuilder builder);
    bool hasRoute(const QString &name) const { return _routes.contains(name); }

    // Puts `page` on top.
    void push(QWidget *page);
    // Puts `page` on top of the navigator that holds `context`; with none, the
    // page is deleted later. A null page does nothing.
    static void pushFrom(const QWidget *context, QWidget *page);
    // Builds the named page and puts it on top; nullptr for an unknown route.
    QWidget *pushNamed(const QString &name);
    // Puts `page` in place of the top page.
    void replace(QWidget *page);
    QWidget *replaceNamed(const QString &name);
    // Removes every page, then shows `page` as the only one.
    void pushAndRemoveAll(QWidget *page);
    QWidget *pushNamedAndRemoveAll(const QString &name);
    // Removes the top page unless it is the last one.
    bool pop();
    bool canPop() const { return depth() > 1; }
    // Removes `page` wherever it lies, unless it is the last page; the pages
    // over it stay.
    bool remove(QWidget *page);

    QWidget *currentPage() const { return _pages.isEmpty() ? nullptr : _pages.last(); }
    int depth() const { return int(_pages.size()); }
    QList<QWidget *> pages() const { return _pages; }

signals:
    void currentPageChanged(QWidget *page);

private:
    QWidget *build(const QString &name) const;
    void addPage(QWidget *page);
    void discard(QWidget *page);
    void showTop(QWidget *previousTop);

    QHash<QString, RouteBuilder> _routes;
    QList<QWidget *> _pages;
};
