// The printing plug-in for real: a private CUPS scheduler with the cups-pdf virtual printer, and
// Qt's print and save dialogs on the offscreen platform.
#include "await.h"
#include "messenger.h"
#include "print_test_support.h"
#include "printing_plugin.h"
#include "services/print_service.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPrintDialog>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

using tavlo::platform::Messenger;

namespace {

// Mixed case on purpose: one test asks for the lower-case form, tavlo_pdf, and expects no job. The
// lpadmin and lpstat calls below use the same spelling.
const QString queue = QStringLiteral("Tavlo_PDF");

// cupsd on a socket of its own, with its own configuration, spool and logs in a temporary folder;
// the system's scheduler (if any) is never touched. cups-pdf writes into ~/PDF of the job's user.
class PrivateCups
{
public:
    // Returns false with the reason in *why as soon as a step fails, and true once the queue is
    // added. The order matters: the folders exist before the files written into them, the
    // configuration before the scheduler that reads it, and a listening socket before lpadmin
    // talks to it. A false result can leave cupsd running, which the destructor then ends.
    bool start(QString* why)
    {
        if (geteuid() != 0)
            return fail(why, "the cups-pdf backend runs only under a scheduler started as root");
        // With a list of folders given, findExecutable looks there and not in PATH, which often
        // lacks the sbin folders.
        const QString cupsd =
            QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/local/sbin"});
        const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        if (cupsd.isEmpty() || !QFile::exists(ppd) || !QFile::exists("/usr/lib/cups/backend/cups-pdf"))
            return fail(why, "cupsd or printer-driver-cups-pdf is not installed (scripts/setup.sh)");
        // QTemporaryDir creates its folder on construction, so a failure there shows up only
        // through isValid().
        if (!_dir.isValid())
            return fail(why, "no temporary folder");
        // The scheduler's helpers run as user lp and must reach the folder.
        QFile::setPermissions(_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
        // mkpath also makes the parents, so "conf/ppd" yields the conf folder that the two
        // configuration files below go into. QFile does not create missing folders.
        for (const char* sub : {"conf/ppd", "spool", "cache", "state", "log"})
            QDir().mkpath(path(sub));
        // The one Listen line names a socket file, so the scheduler opens no network port that
        // could clash with another one.
        write("conf/cupsd.conf", "LogLevel warn\n"
                                 "Listen " +
                                     path("cups.sock").toUtf8() +
                                     "\n"
                                     "WebInterface No\nBrowsing Off\n"
                                     "<Location />\n  Order allow,deny\n  Allow from all\n</Location>\n");
        // Whatever the scheduler writes stays in the temporary folder, while ServerBin and DataDir
        // point at the installed files, because the cups-pdf backend checked above lives under
        // /usr/lib/cups.
        write("conf/cups-files.conf", "ServerRoot " + path("conf").toUtf8() +
                                          "\n"
                                          "RequestRoot " +
                                          path("spool").toUtf8() +
                                          "\n"
                                          "CacheDir " +
                                          path("cache").toUtf8() +
                                          "\n"
                                          "StateDir " +
                                          path("state").toUtf8() +
                                          "\n"
                                          "ErrorLog " +
                                          path("log/error_log").toUtf8() +
                                          "\n"
                                          "AccessLog " +
                                          path("log/access_log").toUtf8() +
                                          "\n"
                                          "PageLog " +
                                          path("log/page_log").toUtf8() +
                                          "\n"
                                          "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                          "SystemGroup root\nUser lp\nGroup lp\n");
        // Standard error joins standard output, so the readAll() in the "does not listen" message
        // also holds what cupsd complained about.
        _process.setProcessChannelMode(QProcess::MergedChannels);
        // The scheduler ends with the test process, however that ends.
        _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // With -f cupsd stays in the foreground. Otherwise it would detach, and _process would
        // track a parent that has already exited, which would break the state checks here and the
        // shutdown in the destructor.
        _process.start(cupsd, {"-f", "-c", path("conf/cupsd.conf"), "-s", path("conf/cups-files.conf")});
        if (!_process.waitForStarted())
            return fail(why, "cupsd does not start: " + _process.errorString());
        // Tries to connect, up to 200 ms a time, for at most 15 seconds. The started process alone
        // is not enough, since cupsd opens its socket some time after it starts.
        const bool listening = waitUntil(
            [&] {
                // An exited scheduler will not listen any more, so this ends the wait at once. The
                // result is true in that case too, which is why the state is tested again after
                // the wait.
                if (_process.state() != QProcess::Running)
                    return true;
                QLocalSocket probe;
                probe.connectToServer(path("cups.sock"));
                return probe.waitForConnected(200);
            },
            15000);
        if (!listening || _process.state() != QProcess::Running)
            return fail(why, "cupsd does not listen: " + QString::fromLocal8Bit(_process.readAll()));
        // libcups reads this variable to find its server. It is set before the first lpadmin call,
        // so that the tools inheriting this environment and Qt's printing code in the test process
        // reach the private socket.
        qputenv("CUPS_SERVER", path("cups.sock").toUtf8());
        bool added = false;
        // The place of -E matters: after -p it enables the queue and lets it accept jobs, while
        // before -p it would ask for encryption.
        runTool(QStringLiteral("lpadmin"), {"-p", queue, "-E", "-v", "cups-pdf:/", "-P", ppd}, &added);
        return added || fail(why, "lpadmin could not add the cups-pdf queue");
    }

    // Runs before the members are destroyed, so the scheduler has been told to stop before its
    // folder is deleted. It also covers a start() that gave up halfway or never launched cupsd.
    ~PrivateCups()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        // SIGTERM lets cupsd shut down in order. After 10 seconds it is killed, and the last wait
        // collects the ended process.
        _process.terminate();
        if (!_process.waitForFinished(10000))
            _process.kill();
        _process.waitForFinished();
    }

    // Takes the home folder from the user database and not from HOME. As start() accepts only
    // effective user 0, this is root's entry, for example /root/PDF.
    static QString outputFolder()
    {
        const passwd* user = getpwuid(geteuid());
        return QDir(QString::fromLocal8Bit(user ? user->pw_dir : "/root")).filePath(QStringLiteral("PDF"));
    }

private:
    QString path(const char* name) const { return _dir.filePath(QString::fromUtf8(name)); }

    // The file is closed when this returns, which flushes it, so cupsd finds the full text when it
    // starts. The folder must exist already.
    void write(const char* name, const QByteArray& text) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }

    // Returns false so that a caller can store the reason and leave in one statement.
    static bool fail(QString* why, const QString& reason)
    {
        *why = reason;
        return false;
    }

    // Declared before _process and therefore destroyed after it. The X characters are replaced by
    // random ones, which keeps parallel runs apart.
    QTemporaryDir _dir{QStringLiteral("/tmp/tavlo-cups-XXXXXX")};
    QProcess _process;
};

// The jobs of the queue that are not finished yet.
QStringList pendingJobs()
{
    // lpstat prints one line for each job. Without SkipEmptyParts, empty output would split into a
    // list of one empty string, and the queue would never look idle.
    return runTool(QStringLiteral("lpstat"), {"-o", queue}).split('\n', Qt::SkipEmptyParts);
}

// Counts finished jobs as well, through "-W all". A test compares the number before and after,
// which also catches a job that was done too quickly to be seen by pendingJobs().
int jobsEver()
{
    return static_cast<int>(
        runTool(QStringLiteral("lpstat"), {"-W", "all", "-o", queue}).split('\n', Qt::SkipEmptyParts).size());
}

// The PDF that cups-pdf wrote for a job whose title holds the token, once the queue is idle.
QString printedFile(const QString& token)
{
    // Stays empty when the 60 seconds run out, so callers test the path and the result of the wait
    // is dropped.
    QString found;
    (void)waitUntil(
        [&] {
            // Looking for the file only when no job is left avoids returning a PDF that is still
            // being written.
            if (!pendingJobs().isEmpty())
                return false;
            for (const QFileInfo& file :
                 QDir(PrivateCups::outputFolder()).entryInfoList({"*.pdf"}, QDir::Files))
                if (file.fileName().contains(token))
                    found = file.filePath();
            return !found.isEmpty();
        },
        60000);
    return found;
}

// The number of texts decides the kind of row: two make a label with its value, one a heading,
// three an item with quantity and total.
PrintDoc receiptWith(const QString& invoice)
{
    return PrintServiceTestAccess::layout(
        ReceiptPaper::mm80(), {{"Invoice", invoice}, {"Items"}, {"Tea", "2", "50.00"}}, {}, {},
        {{"TOTAL", "50.00"}}, QStringLiteral("RECEIPT"), {}, QDateTime::currentDateTime(), builtTheme());
}

// Millisecond time plus a random number below 1000000, so files left in the output folder by
// earlier runs do not match. Letters and digits only, since the token has to turn up again in a
// file name.
QString uniqueToken()
{
    return QStringLiteral("TavloTest%1x%2")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->bounded(1000000));
}

// Gives the first visible top-level window of the type, or nullptr. The tests call it right after
// invoke(), so the plug-in must have shown its dialog by the time invoke() returns. The visibility
// check passes over a dialog that was closed but not yet deleted.
template <typename Dialog>
Dialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QVariantMap args(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QString::fromUtf8(key), value);
    return map;
}

} // namespace

// One scheduler serves the whole suite, because starting it is slow. The plug-in handler is set
// and removed around each test.
class CupsPrinting : public ::testing::Test
{
protected:
    // On failure the reset stops a half-started scheduler, and the null pointer then tells SetUp
    // to skip the tests.
    static void SetUpTestSuite()
    {
        _cups = std::make_unique<PrivateCups>();
        if (!_cups->start(&_skipReason))
            _cups.reset();
    }
    static void TearDownTestSuite() { _cups.reset(); }

    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and the test body does not run, but TearDown still does.
        if (!_cups)
            GTEST_SKIP() << "No private CUPS scheduler: " << _skipReason.toStdString();
        Messenger::instance().setHandler(PrintService::channel, tavlo::platform::printing::handle);
    }
    void TearDown() override
    {
        Messenger::instance().removeHandler(PrintService::channel);
        for (const QString& file : _written)
            QFile::remove(file);
    }

    // Removes the printed file after the test.
    QString keep(const QString& file)
    {
        // Registered before the caller checks the file, so it is removed even when a later
        // assertion ends the test. An empty path is accepted too.
        _written.append(file);
        return file;
    }

    static inline std::unique_ptr<PrivateCups> _cups;
    static inline QString _skipReason;
    QStringList _written;
};

// The private scheduler has exactly one queue, so a further name in the list would mean that
// another scheduler was asked.
TEST_F(CupsPrinting, ListsTheQueueByItsName)
{
    const QStringList printers =
        await(Messenger::instance().invoke(PrintService::channel, "listPrinters")).toStringList();
    EXPECT_EQ(printers, QStringList{queue});
}

// The token serves as invoice number and as job name. The name becomes the job title, by which
// printedFile() finds the output.
TEST_F(CupsPrinting, ReceiptPrintsOnThePrinterOfThatName)
{
    const QString token = uniqueToken();
    EXPECT_EQ(await(PrintServiceTestAccess::dispatch(receiptWith(token), queue, token, true)),
              PrintService::Outcome::Printed);
    const QString file = keep(printedFile(token));
    ASSERT_FALSE(file.isEmpty()) << "cups-pdf wrote nothing into "
                                 << PrivateCups::outputFolder().toStdString();
    // The queue turns the job into PostScript and back, which keeps the page but not its text
    // encoding: what comes out is one page of a PDF titled after the job.
    QFile printed(file);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf::pageCount(printed.readAll()), 1);
}

TEST_F(CupsPrinting, PrinterNamedInAnotherCaseIsNotUsed)
{
    // Compared as a difference, because jobs of earlier tests are still counted.
    const int before = jobsEver();
    const QString token = uniqueToken();
    EXPECT_EQ(await(PrintServiceTestAccess::dispatch(receiptWith(token), queue.toLower(), token, true)),
              PrintService::Outcome::NotPrinted);
    EXPECT_EQ(jobsEver(), before);
}

// Calls the plug-in directly. Going through dispatch would not reach printPdf, since a name
// missing from the printer list is never printed to.
TEST_F(CupsPrinting, FailedPrintIsAnError)
{
    const QVariantMap job =
        args({{"printer", "No_Such_Printer"}, {"bytes", receiptWith("x").toPdf()}, {"name", "x"}});
    EXPECT_THROW(await(Messenger::instance().invoke(PrintService::channel, "printPdf", job)),
                 tavlo::platform::ChannelError);
}

TEST_F(CupsPrinting, PrintDialogPrintsOnTheChosenPrinterOrCancels)
{
    const QString token = uniqueToken();
    const QVariantMap job = args({{"bytes", receiptWith(token).toPdf(token)}, {"name", token}});
    {
        // The answer stays pending while the dialog is open, and closing the dialog completes it.
        // That is why the test awaits only after reject() or accept().
        auto answer = Messenger::instance().invoke(PrintService::channel, "printDialog", job);
        auto* dialog = openDialog<QPrintDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
        EXPECT_EQ(await(std::move(answer)).toString(), "cancelled");
    }
    {
        auto answer = Messenger::instance().invoke(PrintService::channel, "printDialog", job);
        auto* dialog = openDialog<QPrintDialog>();
        ASSERT_NE(dialog, nullptr);
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        // findText gives -1 for a missing entry, and setting that index would clear the selection.
        ASSERT_GE(printers->findText(queue), 0);
        printers->setCurrentIndex(printers->findText(queue));
        dialog->accept();
        EXPECT_EQ(await(std::move(answer)).toString(), "printed");
    }
    EXPECT_FALSE(keep(printedFile(token)).isEmpty());
}

// Needs no scheduler, so these tests also run where the CUPS ones are skipped.
class SaveDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Messenger::instance().setHandler(PrintService::channel, tavlo::platform::printing::handle);
    }
    void TearDown() override { Messenger::instance().removeHandler(PrintService::channel); }

    QTemporaryDir _dir;
};

// The second case traces the rule: "../../etc/RECEIPT_5.pdf" is offered as "RECEIPT_5.pdf", in a
// folder other than /etc.
TEST_F(SaveDialog, OffersTheFileNameAndWritesTheBytes)
{
    const QByteArray bytes = receiptWith("INV-1").toPdf();
    struct Case
    {
        const char* given;
        const char* offered;
    };
    // Only a file name is taken from the caller, never a folder.
    for (const Case& c : {Case{"Expense_Report_1718000000000.pdf", "Expense_Report_1718000000000.pdf"},
                          Case{"../../etc/RECEIPT_5.pdf", "RECEIPT_5.pdf"}}) {
        auto answer = Messenger::instance().invoke(PrintService::channel, "savePdf",
                                                   args({{"bytes", bytes}, {"fileName", c.given}}));
        auto* dialog = openDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        // value(0) gives an empty string for an empty list, so a dialog without a selection fails
        // the next check instead of crashing.
        const QFileInfo offered(dialog->selectedFiles().value(0));
        EXPECT_EQ(offered.fileName(), c.offered);
        EXPECT_NE(offered.absolutePath(), "/etc");
        const QString target = _dir.filePath(offered.fileName());
        dialog->selectFile(target);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
        EXPECT_EQ(await(std::move(answer)).toString(), target);
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), bytes);
    }
}

// A null answer stands for cancelling, where a finished save answers with the path.
TEST_F(SaveDialog, CancelledSaveWritesNothing)
{
    auto answer = Messenger::instance().invoke(PrintService::channel, "savePdf",
                                               args({{"bytes", QByteArray("%PDF-")}, {"fileName", "a.pdf"}}));
    auto* dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_TRUE(await(std::move(answer)).isNull());
}
