// Test entry: one QApplication on the offscreen platform for every test, so coroutines and
// widgets have an event loop.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("TAVLO_ASSET_DIR").isEmpty())
        qputenv("TAVLO_ASSET_DIR", TAVLO_TEST_ASSET_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavlopos-tests"));
    return RUN_ALL_TESTS();
}
