/*
 * Tests FileSelectorService together with the plug-in's real handler, using the Qt file dialogs it
 * opens. Each dialog test starts the request, finds the dialog among the top-level windows,
 * accepts or rejects it, and only then awaits the answer. The fixture registers the handler on the
 * channel for one test at a time and provides a temporary folder.
 */
#include "await.h"
#include "file_selector_plugin.h"
#include "messenger.h"
#include "services/file_selector_service.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FileSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tavlo::platform::Messenger::instance().setHandler(QString::fromLatin1(FileSelectorService::channel),
                                                          tavlo::platform::file_selector::handle);
    }
    void TearDown() override
    {
        tavlo::platform::Messenger::instance().removeHandler(
            QString::fromLatin1(FileSelectorService::channel));
    }
    static QFileDialog* waitForFileDialog()
    {
        QFileDialog* found = nullptr;
        // The dialog opens some time after the request, so the windows are searched again on each
        // turn until a visible file dialog turns up.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        }));
        return found;
    }
    QString file(const QString& name)
    {
        // The open dialog takes existing files only, so the file really has to be on disk before
        // it can be chosen.
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        return out.fileName();
    }

    QTemporaryDir dir;
};

TEST_F(FileSelectorTest, TheOpenDialogAnswersTheChosenFileOrNothing)
{
    const QString chosen = file("photo.png");
    // The task is kept and not awaited yet, because it can finish only after the dialog below is
    // answered.
    auto picked = FileSelectorService::openFile("Select Product Image", "Pictures", {"png", "jpg"});
    QFileDialog* dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select Product Image");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Pictures (*.png *.jpg)"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(dir.path());
    dialog->selectFile(chosen);
    // accept() is protected in QFileDialog, so it is called by name through the meta object.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(await(std::move(picked)), chosen);

    auto cancelled = FileSelectorService::openFile("Select Product Image", "Pictures", {"png"});
    dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // A rejected dialog answers with no value, not with an empty path.
    EXPECT_EQ(await(std::move(cancelled)), std::nullopt);
}

TEST_F(FileSelectorTest, TheSaveDialogProposesOnlyAFileName)
{
    auto picked =
        FileSelectorService::saveFile("Export", "../../elsewhere/products.xlsx", "Workbook", {"xlsx"});
    QFileDialog* dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->setDirectory(dir.path());
    dialog->selectFile(dir.filePath("products.xlsx"));
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(await(std::move(picked)), dir.filePath("products.xlsx"));
}

TEST_F(FileSelectorTest, AnExtensionThatIsNoExtensionIsRefused)
{
    // Put into the filter as it stands, this text would give "Pictures (*.png) ;; All (*)", and
    // since Qt separates filters with ";;", one filter would become two. The request fails with a
    // ChannelError instead.
    EXPECT_THROW(await(FileSelectorService::openFile("Pick", "Pictures", {"png) ;; All (*"})),
                 tavlo::platform::ChannelError);
}

} // namespace
