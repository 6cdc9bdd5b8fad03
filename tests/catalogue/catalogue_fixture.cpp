/*
 * Holds the shared steps of the catalogue tests: set-up with a shop, rights and sales written
 * through the store, and a double click answered through its confirmation. It also answers the
 * file selector channel for as long as a FakeFileSelector lives, noting each call, and reads the
 * texts the product dialog shows.
 */
#include "catalogue_fixture.h"

#include "messenger.h"
#include "services/file_selector_service.h"
#include "services/session_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/notice.h"

#include <QLabel>
#include <QTest>

void CatalogueTest::SetUp()
{
    ScreenTest::SetUp();
    givenShop();
}

void CatalogueTest::setRight(const QString& role, const QString& key, bool allowed)
{
    await(store().setRolePermission(shop, role, key, allowed));
}

void CatalogueTest::doubleClickAndConfirmOnce(QWidget* button) const
{
    QWidget* top = button->window();
    // The events go to the native window rather than the button, so the button's centre is mapped
    // to window coordinates first.
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
    auto* confirm = waitForDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    // Whatever the presses started has been asked once a store call queued after them returns.
    await(store().getCategories(shop));
    QCoreApplication::processEvents();
    EXPECT_EQ(top->findChildren<ConfirmDialog*>().size(), 1);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
}

void CatalogueTest::givenSale(qint64 productId, qint64 quantity)
{
    givenSale(Sale{.lines = {{.product = productId, .quantity = quantity}}});
}

FakeFileSelector::FakeFileSelector()
{
    // The handler captures `this`, so it must not stay registered longer than the object lives;
    // the destructor takes it out.
    tavlo::platform::Messenger::instance().setHandler(
        QString::fromLatin1(FileSelectorService::channel),
        [this](QString method, QVariantMap args) -> QCoro::Task<QVariant> {
            methods.append(method);
            lastArgs = args;
            co_return answer ? QVariant(*answer) : QVariant();
        });
}

FakeFileSelector::~FakeFileSelector()
{
    tavlo::platform::Messenger::instance().removeHandler(QString::fromLatin1(FileSelectorService::channel));
}

QString AddProductDialogTestAccess::title() const
{
    auto* label = d->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    return label ? label->text() : QString();
}

QString AddProductDialogTestAccess::errorOf(QLineEdit* field) const
{
    // The error label is found by name: a field called `x` has its error in `xError`.
    auto* label = d->findChild<QLabel*>(field->objectName() + QStringLiteral("Error"));
    // isHidden() looks at the label's own state, so the result does not depend on whether its
    // parents are on screen.
    return label && !label->isHidden() ? label->text() : QString();
}

QString AddProductDialogTestAccess::noticeText() const
{
    return d->notice()->isHidden() ? QString() : d->notice()->text();
}
