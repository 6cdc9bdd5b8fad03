#include "catalogue_fixture.h"

#include "messenger.h"
#include "services/file_selector_service.h"
#include "services/session_service.h"
#include "widgets/notice.h"

#include <QLabel>
#include <QTest>

void CatalogueTest::SetUp()
{
    TempEnvTest::SetUp();
    ASSERT_FALSE(await(store().registerShop(shop, QStringLiteral("alice"), QStringLiteral("01700000000"),
                                            QStringLiteral("secret-pass"))));
    signIn(QStringLiteral("admin"));
}

void CatalogueTest::TearDown()
{
    setNavigatorKey(nullptr);
    nav.reset();
    await(store().close());
    TempEnvTest::TearDown();
}

void CatalogueTest::signIn(const QString& role)
{
    SessionService::currentShopId = shop;
    SessionService::currentUsername = QStringLiteral("alice");
    SessionService::currentRole = role;
}

void CatalogueTest::setRight(const QString& role, const QString& key, bool allowed)
{
    await(store().setRolePermission(shop, role, key, allowed));
}

QVariant CatalogueTest::scalar(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) {
        const QList<QVariantMap> rows = db.query(sql, params);
        return rows.isEmpty() ? QVariant() : rows.first().first();
    };
    return await(store().run(job));
}

qint64 CatalogueTest::count(const QString& table)
{
    // Table names come from the tests themselves.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

qint64 CatalogueTest::givenProduct(const Product& product)
{
    return await(store().insertProduct(shop, product.name, product.barcode, product.categoryId,
                                       product.buyingPrice, product.price, product.stock, product.imagePath));
}

QVariantMap CatalogueTest::productRow(qint64 id)
{
    for (const QVariantMap& row : await(store().getProducts(shop)))
        if (row.value(QStringLiteral("id")).toLongLong() == id)
            return row;
    return {};
}

void CatalogueTest::givenSale(qint64 productId, qint64 quantity)
{
    const QVariantMap product = productRow(productId);
    const double price = product.value(QStringLiteral("price")).toDouble();
    const double total = price * double(quantity);
    QVariantMap line{
        {"product_id", productId}, {"product_name", product.value(QStringLiteral("name"))},
        {"price", price},          {"quantity", quantity},
        {"line_total", total},     {"buying_cost", product.value(QStringLiteral("buying_price"))}};
    await(store().saveSale(shop, QStringLiteral("alice"), std::nullopt, QStringLiteral("Walking Customer"),
                           {line}, total, 0, 0, total, total, 0, 0));
}

void CatalogueTest::show(Page* page, int width, int height)
{
    nav = std::make_unique<Navigator>();
    setNavigatorKey(nav.get());
    nav->pushReplacement(page);
    nav->resize(width, height);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
}

QString CatalogueTest::snackBarText(QWidget* widget)
{
    // The newest bar is the last child; older ones may still wait for their deletion.
    const auto bars = widget->window()->findChildren<QWidget*>(QStringLiteral("snackBar"));
    if (bars.isEmpty())
        return {};
    auto* label = bars.last()->findChild<QLabel*>(QStringLiteral("feedbackText"));
    return label ? label->text() : QString();
}

bool CatalogueTest::waitFor(const std::function<bool()>& condition)
{
    const bool met = QTest::qWaitFor(condition);
    EXPECT_TRUE(met);
    return met;
}

FakeFileSelector::FakeFileSelector()
{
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
    auto* label = d->findChild<QLabel*>(field->objectName() + QStringLiteral("Error"));
    return label && !label->isHidden() ? label->text() : QString();
}

QString AddProductDialogTestAccess::noticeText() const
{
    return d->notice()->isHidden() ? QString() : d->notice()->text();
}
