#include "widgets/navigator.h"

#include "widgets/double_click_tail.h"

#include <QCoro/QCoroSignal>

namespace {
QPointer<Navigator>& rootNavigator()
{
    static QPointer<Navigator> navigator;
    return navigator;
}
} // namespace

Navigator* navigatorKey()
{
    return rootNavigator().data();
}

void setNavigatorKey(Navigator* navigator)
{
    rootNavigator() = navigator;
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator()
{
    // Makes navigatorKey() answer null before the base destructors delete the pages.
    if (rootNavigator() == this)
        rootNavigator() = nullptr;
}

void Navigator::addOnTop(Page* page)
{
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    // The click that brought the page must not go on, as a double click, onto what it shows there.
    ignoreRestOfDoubleClick(this);
    emit pageChanged(page);
}

void Navigator::discard(Page* page)
{
    // removeWidget only takes the page out of the stack; deferred deletion lets a handler still
    // running on it finish.
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

QCoro::Task<QVariant> Navigator::push(Page* page)
{
    QPointer<Page> guard(page);
    addOnTop(page);
    const QVariant result = co_await qCoro(page, &Page::closed);
    co_return result;
}

void Navigator::pop(const QVariant& result)
{
    if (count() <= 1)
        return;
    auto* top = currentPage();
    // The pusher resumes through a queued call on the page, so the page must outlive that call:
    // signal first, then schedule its deletion.
    emit top->closed(result);
    discard(top);
    setCurrentIndex(count() - 1);
    // A double click on a back arrow would press what the page below has in that spot.
    ignoreRestOfDoubleClick(this);
    emit pageChanged(currentPage());
}

void Navigator::pushReplacement(Page* page)
{
    // Read before addOnTop changes the current page.
    Page* old = currentPage();
    addOnTop(page);
    if (old)
        discard(old);
}

void Navigator::pushAndRemoveUntil(Page* page, const std::function<bool(Page*)>& keep)
{
    QList<Page*> below;
    for (int i = count() - 1; i >= 0; --i) {
        auto* p = qobject_cast<Page*>(widget(i));
        // Stops at the first kept page from the top: with A, B, C, D and B kept, D and C go and A
        // stays.
        if (!p || keep(p))
            break;
        below << p;
    }
    addOnTop(page);
    for (Page* p : below)
        discard(p);
}

void Navigator::resetTo(Page* page)
{
    pushAndRemoveUntil(page, noRoute);
}

Page* Navigator::currentPage() const
{
    return qobject_cast<Page*>(currentWidget());
}

void Navigator::rebuildAll()
{
    for (int i = 0; i < count(); ++i)
        if (auto* p = qobject_cast<Page*>(widget(i)))
            p->rebuild();
}
