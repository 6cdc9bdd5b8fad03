/*
 * Opens the quantity dialog over a host window and checks how it covers the window, takes the
 * keyboard, closes and judges its input. Each test follows one path: ask() opens the dialog and
 * returns a task, the test finds the dialog and sends it events, and awaiting the task then gives
 * the entered number, or nothing if the dialog was dismissed. The task is moved into await, so it
 * can be awaited only once.
 */
#include "await.h"
#include "screens/quantity_dialog.h"
#include "temp_env.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A window like the selling screen: a focused search field and F12 bound inside it.
class HostWindow : public QWidget
{
public:
    HostWindow()
    {
        resize(900, 640);
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        auto* f12 = new QShortcut(QKeySequence(Qt::Key_F12), this);
        // With this context the shortcut fires only while the focus is in this window or a child
        // widget of it, which is why the constructor also gives the field the focus.
        f12->setContext(Qt::WidgetWithChildrenShortcut);
        connect(f12, &QShortcut::activated, this, [this] { ++fired; });
        show();
        activateWindow();
        field->setFocus();
    }

    QLineEdit* field;
    int fired = 0;
};

class DialogTest : public TempEnvTest
{
protected:
    // Takes a visible dialog only, as a closed one may still be a child of the host. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value, so callers test
    // for null themselves.
    template <typename D> D* openDialog()
    {
        D* dialog = nullptr;
        for (auto* candidate : host.findChildren<D*>())
            if (candidate->isVisible())
                dialog = candidate;
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }

    HostWindow host;
};

TEST_F(DialogTest, DialogDimsTheWholeWindowAndTheWindowsShortcutsRest)
{
    // Focus and shortcuts depend on the active window, so the key is sent only once the host is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QTest::keyClick(host.field, Qt::Key_F12);
    ASSERT_EQ(host.fired, 1); // bound and reachable before the dialog opens

    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    // The dialog is a window of its own with its geometry in screen coordinates, so the host's
    // corner has to be mapped to the screen before comparing.
    EXPECT_EQ(dialog->geometry(), QRect(host.mapToGlobal(QPoint(0, 0)), host.size()));
    EXPECT_TRUE(dialog->isModal());
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("quantityField"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_F12);
    // Sent to whatever holds the focus now, in case the first press moved it. The count must stay
    // at the 1 from before the dialog opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12, Qt::NoModifier);
    EXPECT_EQ(host.fired, 1);

    host.resize(700, 500);
    EXPECT_EQ(dialog->size(), QSize(700, 500));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

TEST_F(DialogTest, ClickOnTheDimmedBackgroundClosesButAClickInTheBoxDoesNot)
{
    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    QWidget* box = dialog->box();
    // This click is delivered to the dialog itself but lies over the box, so the position has to
    // decide, not the receiving widget. The next click goes to the box and must not close the
    // dialog by passing up to its parent.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, box->geometry().center());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

TEST_F(DialogTest, QuantityTakesOnlyAWholeNumberAboveZero)
{
    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("quantityField"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    // A refusal leaves the dialog open, so one dialog serves the whole loop. "4x" shows that a
    // number at the start of the text is not enough.
    for (const char* refused : {"0", "-1", "2.5", "", "   ", "abc", "4x"}) {
        SCOPED_TRACE(refused);
        field->setText(QString::fromLatin1(refused));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
    }
    // Spaces around the number are ignored, so this is taken as 4.
    field->setText(QStringLiteral(" 4 "));
    QTest::keyClick(field, Qt::Key_Return); // Enter in the field does nothing
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(await(std::move(answer)), std::optional<qint64>(4));
}

TEST_F(DialogTest, ClosingWithTheParentGoneResumesTheOpenerWithNothing)
{
    auto* parent = new QWidget(&host);
    auto answer = QuantityDialog::ask(parent, QStringLiteral("Milk"), 3);
    // The dialog goes away with its parent while the answer is still pending. The task must end
    // all the same, or the code awaiting it would never go on.
    delete parent;
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

} // namespace
