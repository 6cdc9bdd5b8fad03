#include "screen_fixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QWindow>

#include <gtest/gtest.h>

void ScreenTest::SetUp()
{
    StoreTest::SetUp();
    _root = std::make_unique<Navigator>();
    setNavigatorKey(_root.get());
    _root->resize(900, 700);
    _root->show();
    ASSERT_TRUE(shown());
}

void ScreenTest::TearDown()
{
    setNavigatorKey(nullptr);
    _root.reset();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    StoreTest::TearDown();
}

void ScreenTest::show(Page* page, int width, int height)
{
    _root->pushReplacement(page);
    _root->resize(width, height);
    _root->show();
    ASSERT_TRUE(shown());
    // One turn of the event loop lays the new page out at its size and lets the replaced one go.
    waitUntil([turns = 0]() mutable { return turns++ > 0; });
}

bool ScreenTest::shown() const
{
    // The offscreen platform exposes and activates a shown top-level window at once; shortcuts
    // need it active.
    return waitUntil([this] {
        return _root->windowHandle() && _root->windowHandle()->isExposed() && _root->isActiveWindow();
    });
}

QString ScreenTest::snackBarText(QWidget* widget) const
{
    QWidget* window = widget ? widget->window() : _root.get();
    // The newest bar is the last child; older ones may still wait for their deletion.
    const auto bars = window->findChildren<QWidget*>(QStringLiteral("snackBar"));
    if (bars.isEmpty())
        return {};
    auto* label = bars.last()->findChild<QLabel*>(QStringLiteral("feedbackText"));
    return label ? label->text() : QString();
}
