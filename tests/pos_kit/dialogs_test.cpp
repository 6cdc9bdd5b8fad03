/*
 * Opens dialogs over a host window and checks what they do to focus, keys, clicks and painting
 * while they are up. ask() shows a dialog at once and returns a task; the tests fetch the dialog
 * through openOver(), work it, and then await the task for the answer. A confirmed dialog gives a
 * value, and one that is cancelled, dismissed or cut off by its opener's end gives nullopt. When a
 * dialog closes, the focus goes back to what had it before, and the window's shortcuts work again.
 */
#include "await.h"
#include "screens/quantity_dialog.h"
#include "temp_env.h"
#include "widgets/confirm_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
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
        // This context fires for focus anywhere inside the window. A dialog is a child of the
        // window too, so F12 would reach the window through it unless the dialog held it back.
        f12->setContext(Qt::WidgetWithChildrenShortcut);
        connect(f12, &QShortcut::activated, this, [this] { ++fired; });
        show();
        activateWindow();
        // Focus takes effect once the window is active, so tests that compare the focus widget
        // first wait for that.
        field->setFocus();
    }

    QLineEdit* field;
    int fired = 0;
};

class DialogTest : public TempEnvTest
{
protected:
    template <typename D>
    D* openDialog()
    {
        // Takes the topmost dialog, and gives null if that one is of another type. An ASSERT
        // cannot be used in a function that returns a value, so the callers that use the pointer
        // check it again.
        auto* dialog = qobject_cast<D*>(ModalDialog::openOver(&host));
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    HostWindow host;
};

TEST_F(DialogTest, DialogIsALayerInsideTheWindowAndTheWindowsShortcutsRest)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QTest::keyClick(host.field, Qt::Key_F12);
    ASSERT_EQ(host.fired, 1); // bound and reachable before the dialog opens

    // The task is kept, not awaited, as awaiting it here would block until somebody closed the
    // dialog.
    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_EQ(dialog->parentWidget(), &host);
    EXPECT_EQ(dialog->geometry(), host.rect());
    // Modal is said of a plain child widget here: it blocks no other window, but it tells
    // assistive tools and callers what the layer is.
    EXPECT_TRUE(dialog->isModal());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dialog);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
    EXPECT_EQ(accessible->text(QAccessible::Name),
              dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text());

    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("quantityField"));
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    // Still 1, the press from before the dialog opened.
    EXPECT_EQ(host.fired, 1);
    // The dialog's own shortcuts do fire.
    int own = 0;
    // The shortcut belongs to the dialog and goes with it, so the lambda cannot run after the
    // local counter is gone.
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_F5), dialog), &QShortcut::activated, [&] { ++own; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_EQ(own, 1);
    field->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    EXPECT_EQ(field->text(), QStringLiteral("7"));
    // A control behind that takes the focus hands it back.
    host.field->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), field);

    // The layer has to follow the window's size, or a strip of the window would stay uncovered and
    // clickable.
    host.resize(700, 500);
    EXPECT_EQ(dialog->size(), QSize(700, 500));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), host.field);
    QTest::keyClick(host.field, Qt::Key_F12);
    EXPECT_EQ(host.fired, 2);
}

TEST_F(DialogTest, TabGoesRoundTheDialogsControlsOnly)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QSet<QWidget*> visited;
        // Seven steps over three controls go round more than twice, so both ends of the chain are
        // crossed in either direction.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused && dialog->isAncestorOf(focused)) << i;
            visited.insert(focused);
        }
        EXPECT_EQ(visited.size(), 3); // the field, Cancel and OK
    }
    dialog->reject();
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), host.field);
}

TEST_F(DialogTest, ADialogOverADialogIsItsChildAndGivesTheFocusBackToIt)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto quantity = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* outer = openDialog<QuantityDialog>();
    ASSERT_NE(outer, nullptr);
    auto* field = outer->findChild<QLineEdit*>(QStringLiteral("quantityField"));
    ASSERT_EQ(QApplication::focusWidget(), field);

    // Asked from a field inside the first dialog, so the new one becomes that dialog's child and
    // not its sibling. It still covers the whole window.
    auto confirm = ConfirmDialog::ask(field, QStringLiteral("Sure?"), QString(), QStringLiteral("Yes"),
                                      QStringLiteral("No"));
    auto* inner = openDialog<ConfirmDialog>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parentWidget(), outer);
    EXPECT_EQ(inner->geometry(), host.rect());
    EXPECT_TRUE(inner->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    EXPECT_EQ(host.fired, 0);
    // A click on the background closes only the dialog on top.
    QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(5, 5));
    // Just the inner question is answered; the outer task is still waiting.
    EXPECT_EQ(await(std::move(confirm)), std::nullopt);
    EXPECT_EQ(ModalDialog::openOver(&host), outer);
    EXPECT_EQ(QApplication::focusWidget(), field);

    QTest::mouseClick(outer->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    // The field was not touched, so OK returns the quantity the dialog was opened with.
    EXPECT_EQ(await(std::move(quantity)), std::optional<qint64>(3));
    EXPECT_EQ(ModalDialog::openOver(&host), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), host.field);
}

TEST_F(DialogTest, TheDimmingDarkensTheWindowBehindAndIsNoBlackSheet)
{
    // A window painted plain white gives a known colour to measure the dimming against.
    host.setAutoFillBackground(true);
    QPalette white = host.palette();
    white.setColor(QPalette::Window, Qt::white);
    host.setPalette(white);
    const QPoint corner(4, host.height() - 4); // beside the box, below the field
    ASSERT_EQ(host.grab().toImage().pixelColor(corner), QColor(Qt::white));

    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    ASSERT_NE(openDialog<QuantityDialog>(), nullptr);
    // grab() draws the window together with its children, so the dimming layer is in the picture.
    const QColor dimmed = host.grab().toImage().pixelColor(corner);
    // 54 % black over white: a mid grey.
    for (const int channel : {dimmed.red(), dimmed.green(), dimmed.blue()}) {
        // White is 255, and 46 % of it is left: about 117, well inside the two bounds. A black
        // sheet would give 0, a missing layer 255.
        EXPECT_GT(channel, 100);
        EXPECT_LT(channel, 135);
    }
    ModalDialog::openOver(&host)->reject();
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

TEST_F(DialogTest, WithoutAParentADialogIsAWindowOfItsOwn)
{
    auto answer = ConfirmDialog::ask(nullptr, QStringLiteral("Sure?"), QString(), QStringLiteral("Yes"),
                                     QStringLiteral("No"));
    ConfirmDialog* dialog = nullptr;
    // There is no host to ask openOver() about, so the dialog is searched for among the
    // application's windows. Hidden ones are passed over.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<ConfirmDialog*>(widget); candidate && candidate->isVisible())
            dialog = candidate;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isWindow());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(await(std::move(answer)), std::optional<bool>(true));
}

TEST_F(DialogTest, ClickOnTheDimmedBackgroundClosesButAClickInTheBoxDoesNot)
{
    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    QWidget* box = dialog->box();
    // This click is delivered to the dialog itself at a point covered by the box, so the dialog
    // has to go by the position and not just by who received the press.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, box->geometry().center());
    // This one goes to the box. A press that a widget ignores is passed on to its parent, and the
    // dialog must not take it for one on the background.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

TEST_F(DialogTest, ADoubleClickOnTheButtonThatOpensADialogLeavesItOpen)
{
    // A button beside the box: the dialog opens under the pointer's second press.
    auto* open = new QPushButton(QStringLiteral("Delete"), &host);
    open->setGeometry(4, 600, 120, 32);
    open->show();
    // Optional, because the task does not exist until the button is clicked.
    std::optional<QCoro::Task<std::optional<bool>>> answer;
    QObject::connect(open, &QPushButton::clicked, &host, [&] {
        answer.emplace(ConfirmDialog::ask(&host, "Confirm", "Delete it?", "Delete", "Cancel"));
    });
    // As the window system delivers it: press, release, then the second press as a double click.
    QTest::mouseDClick(host.windowHandle(), Qt::LeftButton, {}, open->geometry().center());
    auto* dialog = openDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Guards the set-up: if the box lay under the pointer, the second press would land in it and
    // say nothing about the background.
    ASSERT_FALSE(dialog->box()->geometry().contains(open->geometry().center()));
    // A click of its own on the dimmed background still closes it.
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(await(std::move(*answer)), std::nullopt);
}

TEST_F(DialogTest, QuantityTakesOnlyAWholeNumberAboveZero)
{
    auto answer = QuantityDialog::ask(&host, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("quantityField"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    // Zero, a sign, a fraction, blanks, letters and a number with a tail: OK must leave the dialog
    // open for all of them.
    for (const char* refused : {"0", "-1", "2.5", "", "   ", "abc", "4x"}) {
        SCOPED_TRACE(refused);
        field->setText(QString::fromLatin1(refused));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
    }
    // Spaces around the number are accepted, and the answer is 4.
    field->setText(QStringLiteral(" 4 "));
    QTest::keyClick(field, Qt::Key_Return); // Enter in the field does nothing
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(await(std::move(answer)), std::optional<qint64>(4));
}

TEST_F(DialogTest, ClosingWithTheParentGoneResumesTheOpenerWithNothing)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // A screen inside the window, with the focus elsewhere in the window.
    auto* screen = new QWidget(&host);
    screen->show();
    auto answer = QuantityDialog::ask(screen, QStringLiteral("Milk"), 3);
    auto* dialog = openDialog<QuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    // The dialog belongs to the window, not to the screen that asked, so deleting the screen does
    // not delete it through Qt's ownership. It has to notice the loss itself.
    EXPECT_EQ(dialog->parentWidget(), &host);
    delete screen;
    // Gone as soon as delete returns, with no turn of the event loop in between.
    EXPECT_TRUE(host.findChildren<QuantityDialog*>().isEmpty());
    EXPECT_EQ(ModalDialog::openOver(&host), nullptr);
    // The task still finishes, so code awaiting the answer is resumed and not left hanging.
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), host.field);
    QTest::keyClick(host.field, Qt::Key_F12);
    // The window's shortcut is free again, so the dialog's hold on the keys ended with it.
    EXPECT_EQ(host.fired, 1);
}

} // namespace
