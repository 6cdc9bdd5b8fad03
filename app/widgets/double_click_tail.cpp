/*
 * Puts an event filter on a widget's native window to swallow the second half of a double click.
 * The next mouse press decides: it either starts the swallowing, which lasts until the release, or
 * ends the watch.
 */
#include "widgets/double_click_tail.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

class DoubleClickTail : public QObject
{
public:
    explicit DoubleClickTail(QWindow* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Deletion waits for the event loop, so a filter that has finished lets any late event
        // through.
        if (_over)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // An ordinary press ends the watch and still reaches its target; one that Qt flags as
            // making a double click is held back.
            if (!_swallowing &&
                !(static_cast<QMouseEvent*>(event)->flags() & Qt::MouseEventCreatedDoubleClick)) {
                _end();
                return false;
            }
            _swallowing = true;
            return true;
        case QEvent::MouseButtonDblClick:
            return _swallowing;
        case QEvent::MouseButtonRelease:
            if (!_swallowing)
                return false;
            _end();
            return true;
        default:
            return false;
        }
    }

private:
    void _end()
    {
        _over = true;
        // Out of the window's children at once, so that a new watch can start before this one
        // is deleted.
        if (auto* window = qobject_cast<QWindow*>(parent())) {
            window->removeEventFilter(this);
            setParent(nullptr);
        }
        deleteLater();
    }

    bool _swallowing = false;
    bool _over = false;
};

} // namespace

void ignoreRestOfDoubleClick(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    // One watch per window is enough, and a widget whose window has no native handle yet gets
    // none.
    if (window && !window->findChild<DoubleClickTail*>(QString(), Qt::FindDirectChildrenOnly))
        new DoubleClickTail(window);
}
