/*
 * Runs a WorkProgress by hand, once as short and once as long work, and checks that the dialog
 * following it appears only for the long one, shows its count, passes on a cancel and goes away
 * when the work finishes.
 */
#include "screen_fixture.h"
#include "services/work_progress.h"
#include "widgets/progress_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

using ProgressDialogTest = ScreenTest;

TEST_F(ProgressDialogTest, ShowsLongWorkOnlyAndAsksItToStop)
{
    show(new Page);
    WorkProgress progress;
    ProgressDialog::follow(root(), &progress, QStringLiteral("Importing..."));

    // A total equal to the threshold still counts as short work, so no dialog may appear.
    progress.start(ProgressDialog::threshold);
    QCoreApplication::processEvents();
    EXPECT_EQ(root()->findChild<ProgressDialog*>(), nullptr);
    progress.finish();

    progress.start(1000);
    auto* dialog = openDialog<ProgressDialog>();
    ASSERT_NE(dialog, nullptr);
    progress.advance(250);
    EXPECT_EQ(child<QLabel>(dialog, "progressCount")->text(), QStringLiteral("250 / 1000"));
    EXPECT_EQ(child<QProgressBar>(dialog, "progressBar")->value(), 250);
    // A click beside it does not close it: only the work does.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(child<QPushButton>(dialog, "progressCancel"), Qt::LeftButton);
    EXPECT_TRUE(progress.isCancelled());
    // The pointer turns null once the dialog is destroyed, so the wait below proves it is gone and
    // not merely hidden.
    QPointer<ProgressDialog> watched(dialog);
    progress.finish();
    EXPECT_TRUE(waitUntil([&] { return !watched; }));
}

} // namespace
