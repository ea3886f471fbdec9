/*
 * Keeps a stack of pages in _pages, whose last entry is the top, while QStackedWidget does the
 * displaying. Changes follow one pattern: remember the old top, alter the list through addPage or
 * discard, then let showTop display the new top and emit currentPageChanged if it differs. Named
 * routes are builders that run anew for each request, and an unknown name yields a null page that
 * the stack operations ignore.
 */
#include "presentation/widgets/ui_kit/app_navigator.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

AppNavigator::AppNavigator(QWidget *parent)
    : QStackedWidget(parent)
{
}

AppNavigator::~AppNavigator()
{
    // The pages die with the base class, after this object's members.
    for (QWidget *page : std::as_const(_pages))
        disconnect(page, &QObject::destroyed, this, nullptr);
}

AppNavigator *AppNavigator::of(const QWidget *widget)
{
    // The search starts at the parent, so a navigator is not its own answer, and with nested
    // navigators the nearest one wins.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<AppNavigator *>(w))
            return navigator;
    }
    return nullptr;
}

void AppNavigator::registerRoute(const QString &name, RouteBuilder builder)
{
    _routes.insert(name, std::move(builder));
}

QWidget *AppNavigator::build(const QString &name) const
{
    const auto it = _routes.constFind(name);
    if (it == _routes.constEnd()) {
        consolePrint(lcPresentation(), QStringLiteral("AppNavigator: unknown route ") + name);
        return nullptr;
    }
    return (*it)();
}

void AppNavigator::addPage(QWidget *page)
{
    _pages.append(page);
    addWidget(page);
    // A page deleted by someone else leaves the stack too.
    connect(page, &QObject::destroyed, this, [this, page] {
        // Must be read before the page leaves the list. By now the page is being destroyed, so its
        // pointer serves for comparison alone.
        const bool wasTop = currentPage() == page;
        if (_pages.removeOne(page) && wasTop)
            showTop(page);
    });
}

void AppNavigator::discard(QWidget *page)
{
    // Leaving the list and disconnecting first keeps the later deletion from being handled as an
    // outside one. removeWidget does not delete the page or change its parent, hence the
    // deleteLater.
    _pages.removeOne(page);
    disconnect(page, &QObject::destroyed, this, nullptr);
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

void AppNavigator::showTop(QWidget *previousTop)
{
    QWidget *top = currentPage();
    if (top)
        setCurrentWidget(top);
    if (top != previousTop)
        emit currentPageChanged(top);
}

void AppNavigator::push(QWidget *page)
{
    if (!page || _pages.contains(page))
        return;
    QWidget *previous = currentPage();
    addPage(page);
    showTop(previous);
}

void AppNavigator::pushFrom(const QWidget *context, QWidget *page)
{
    if (!page)
        return;
    if (AppNavigator *navigator = of(context))
        navigator->push(page);
    else
        page->deleteLater();
}

QWidget *AppNavigator::pushNamed(const QString &name)
{
    QWidget *page = build(name);
    push(page);
    return page;
}

void AppNavigator::replace(QWidget *page)
{
    if (!page || _pages.contains(page))
        return;
    // With pages A and B, replacing by C goes through A, B, C to A, C. On an empty stack this acts
    // like push.
    QWidget *previous = currentPage();
    addPage(page);
    setCurrentWidget(page);
    if (previous)
        discard(previous);
    showTop(previous);
}

QWidget *AppNavigator::replaceNamed(const QString &name)
{
    QWidget *page = build(name);
    replace(page);
    return page;
}

void AppNavigator::pushAndRemoveAll(QWidget *page)
{
    if (!page)
        return;
    QWidget *previous = currentPage();
    // A copy, because discard changes _pages during the loop. The page may already be in the
    // stack: with A and B, passing A discards B and keeps A.
    const QList<QWidget *> old = _pages;
    if (!old.contains(page))
        addPage(page);
    // Show the new page before the old ones go, so the stack never flashes empty.
    setCurrentWidget(page);
    for (QWidget *p : old) {
        if (p != page)
            discard(p);
    }
    _pages = { page };
    showTop(previous);
}

QWidget *AppNavigator::pushNamedAndRemoveAll(const QString &name)
{
    QWidget *page = build(name);
    pushAndRemoveAll(page);
    return page;
}

bool AppNavigator::pop()
{
    if (!canPop())
        return false;
    QWidget *previous = currentPage();
    discard(previous);
    showTop(previous);
    return true;
}

bool AppNavigator::remove(QWidget *page)
{
    if (!canPop() || !_pages.contains(page))
        return false;
    QWidget *previous = currentPage();
    discard(page);
    // Taking B out of A, B, C leaves C on top, so no signal is sent.
    showTop(previous);
    return true;
}

#include "moc_app_navigator.cpp"
