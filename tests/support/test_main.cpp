// Test entry: one application object on the offscreen platform for every test, so coroutines and
// widgets have an event loop. Suites without widgets get a QGuiApplication.
#ifdef TAVLO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    if (qgetenv("TAVLO_ASSET_DIR").isEmpty())
        qputenv("TAVLO_ASSET_DIR", TAVLO_TEST_ASSET_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("tavlopos-tests"));
    return RUN_ALL_TESTS();
}
