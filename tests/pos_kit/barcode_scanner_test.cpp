/*
 * Opens the barcode dialog over a window and ends it by typing, by a detected code, by Escape, by
 * the close button or by a click outside. scan() hands back a task at once; the test keeps it,
 * works the dialog found by dialog(), and awaits the task last for the code or nothing. A fake
 * camera can be put in through a factory that the dialog class keeps between calls, so teardown
 * has to clear it.
 */
#include "await.h"
#include "screens/barcode_scanner_dialog.h"
#include "temp_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A camera that reports what the test tells it to.
class FakeCamera : public CameraScanner
{
public:
    QWidget* createView(QWidget* parent) override { return new QWidget(parent); }
    // Finishes without suspending or throwing, so the dialog sees a camera that started. Failures
    // are reported separately through the failed signal.
    QCoro::Task<> start() override
    {
        ++starts;
        co_return;
    }
    QCoro::Task<> toggleTorch() override { co_return; }
    QCoro::Task<> switchCamera() override { co_return; }
    void release() override { ++releases; }

    // The counters are static because the dialog owns the camera and may destroy it before a test
    // reads them.
    static inline int starts = 0;
    static inline int releases = 0;
};

class ScannerTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override
    {
        // The installed factory captures the fixture, so it must be removed before the fixture is
        // destroyed.
        BarcodeScannerDialog::setScannerFactory({});
        TempEnvTest::TearDown();
    }

    void useFakeCamera()
    {
        // Static counts survive from one test to the next and have to start again at zero.
        FakeCamera::starts = FakeCamera::releases = 0;
        BarcodeScannerDialog::setScannerFactory([this] {
            auto camera = std::make_unique<FakeCamera>();
            // A borrowed pointer: ownership passes to the caller of the factory. A later scan()
            // overwrites it with the new camera.
            fake = camera.get();
            return camera;
        });
    }

    BarcodeScannerDialog* dialog()
    {
        // The one open now; a closed one may still wait for its deferred deletion.
        BarcodeScannerDialog* d = nullptr;
        for (auto* candidate : window.findChildren<BarcodeScannerDialog*>())
            if (candidate->isVisible())
                d = candidate;
        // ASSERT cannot be used in a function that returns a value, so callers get null after a
        // failure and must check it where they go on to use the dialog.
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        }
        return d;
    }

    QWidget window;
    FakeCamera* fake = nullptr;
};

TEST_F(ScannerTest, WithoutACameraTheTypedCodeIsReturnedTrimmed)
{
    auto code = BarcodeScannerDialog::scan(&window);
    auto* d = dialog();
    ASSERT_NE(d, nullptr);
    auto* field = d->findChild<QLineEdit*>(QStringLiteral("codeField"));
    EXPECT_FALSE(field->hasFocus());
    // The platform's camera failed to start quietly: no error view, the torch does nothing.
    EXPECT_EQ(d->findChild<QWidget*>(QStringLiteral("cameraErrorView")), nullptr);
    auto* torch = d->findChild<QToolButton*>(QStringLiteral("torchButton"));
    QTest::mouseClick(torch, Qt::LeftButton);
    EXPECT_FALSE(torch->property("torchOn").toBool());

    // Blank input counts as no code: Return leaves the dialog open and the task unfinished.
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    field->setText(QStringLiteral("  8901234567890 "));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    EXPECT_EQ(await(std::move(code)), std::optional(QStringLiteral("8901234567890")));
}

TEST_F(ScannerTest, FirstNonBlankDetectedCodeClosesTheDialogOnce)
{
    useFakeCamera();
    auto code = BarcodeScannerDialog::scan(&window);
    auto* d = dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(FakeCamera::starts, 1);
    QSignalSpy finished(d, &QDialog::finished);
    emit fake->detected({std::nullopt, QStringLiteral("  ")});
    EXPECT_TRUE(d->isVisible()); // nothing usable in that report
    // The blank first entry is skipped and the second is trimmed to QR-42, which closes the
    // dialog. The report after it comes too late and must change neither the result nor the
    // finished count.
    emit fake->detected({QStringLiteral(" "), QStringLiteral(" QR-42 ")});
    emit fake->detected({QStringLiteral("SECOND")});
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(FakeCamera::releases, 1);
    EXPECT_EQ(await(std::move(code)), std::optional(QStringLiteral("QR-42")));

    // The torch follows a request that succeeds.
    auto again = BarcodeScannerDialog::scan(&window);
    auto* second = dialog();
    auto* torch = second->findChild<QToolButton*>(QStringLiteral("torchButton"));
    QTest::mouseClick(torch, Qt::LeftButton);
    EXPECT_TRUE(torch->property("torchOn").toBool());
    // Escape ends the scan without a code, even though the camera is running.
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_EQ(await(std::move(again)), std::nullopt);
}

TEST_F(ScannerTest, CloseButtonAndAClickOutsideYieldNothing)
{
    useFakeCamera();
    auto first = BarcodeScannerDialog::scan(&window);
    QTest::mouseClick(dialog()->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_EQ(await(std::move(first)), std::nullopt);

    auto second = BarcodeScannerDialog::scan(&window);
    // The point near the corner still belongs to the dialog widget, so clicking outside means
    // outside its inner content, not outside the widget.
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(await(std::move(second)), std::nullopt);
}

TEST_F(ScannerTest, CameraStartErrorIsShownAndTypingStillWorks)
{
    useFakeCamera();
    auto code = BarcodeScannerDialog::scan(&window);
    auto* d = dialog();
    // The error arrives after the dialog is already open, so the view has to be added to a running
    // dialog without ending the scan.
    emit fake->failed(QStringLiteral("permissionDenied"));
    auto* text = d->findChild<QLabel*>(QStringLiteral("cameraErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Could not start camera: permissionDenied"));
    auto* field = d->findChild<QLineEdit*>(QStringLiteral("codeField"));
    field->setText(QStringLiteral("A1"));
    // Key_Enter is the keypad key, while the first test presses Key_Return. Both have to submit
    // the field.
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(await(std::move(code)), std::optional(QStringLiteral("A1")));
}

} // namespace
