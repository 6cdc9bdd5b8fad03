#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>

// A full page on the root navigator.
class Page : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Called when the theme, language or currency symbol changes: show every text anew.
    virtual void rebuild() {}

signals:
    // Emitted when the page is popped; its awaiting pusher resumes with the result.
    void closed(QVariant result);
};

// The root page stack.
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Shows the page on top and resumes with the value it is popped with. A page that is removed
    // without being popped (a logout) never resumes its pusher.
    QCoro::Task<QVariant> push(Page* page);
    // Closes the top page with a result; the last page is never popped.
    void pop(const QVariant& result = {});
    // Replaces the top page (the login screen by the selling screen).
    void pushReplacement(Page* page);
    // Pushes the page and removes every page below it for which keep answers false.
    void pushAndRemoveUntil(Page* page, const std::function<bool(Page*)>& keep);
    // Both logouts: the new page becomes the only one.
    void resetTo(Page* page);

    Page* currentPage() const;
    int depth() const { return count(); }
    // Asks every page to show its texts anew.
    void rebuildAll();

signals:
    void pageChanged(Page* page);

private:
    void addOnTop(Page* page);
    void discard(Page* page);
};

// The process-wide root navigator; null until the root view exists.
Navigator* navigatorKey();
void setNavigatorKey(Navigator* navigator);

// A route predicate that answers false for every route.
inline bool noRoute(Page*)
{
    return false;
}
