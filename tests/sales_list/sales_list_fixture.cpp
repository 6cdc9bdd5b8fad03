#include "sales_list_fixture.h"

#include "messenger.h"
#include "services/print_service.h"
#include "services/session_service.h"

#include <QLabel>
#include <QTest>

void SalesListTest::SetUp()
{
    TempEnvTest::SetUp();
    SessionService::currentShopId = shop;
    SessionService::currentUsername = QStringLiteral("alice");
    SessionService::currentRole = QStringLiteral("admin");
    ASSERT_FALSE(await(store().registerShop(shop, QStringLiteral("alice"), QStringLiteral("01700000000"),
                                            QStringLiteral("secret-pass"))));
    product = await(store().insertProduct(shop, QStringLiteral("Tea"), std::nullopt, std::nullopt, 1.0, 2.5,
                                          10000, std::nullopt));
}

void SalesListTest::TearDown()
{
    nav.reset();
    await(store().close());
    TempEnvTest::TearDown();
}

void SalesListTest::execute(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { db.execute(sql, params); };
    await(store().run(job));
}

qint64 SalesListTest::givenSale(const Sale& sale)
{
    const double lineTotal = sale.price * double(sale.quantity);
    QVariantMap line{{"product_id", product},   {"product_name", QStringLiteral("Tea")},
                     {"price", sale.price},     {"quantity", sale.quantity},
                     {"line_total", lineTotal}, {"buying_cost", 1.0}};
    const double total = lineTotal + sale.tax - sale.discount;
    return await(store().saveSale(shop, sale.username, std::nullopt, sale.customer, {line}, lineTotal,
                                  sale.tax, sale.discount, total, sale.cash, sale.card, sale.due));
}

void SalesListTest::setSaleDate(qint64 id, const QString& date)
{
    execute(QStringLiteral("UPDATE pos_sales SET sale_date = ? WHERE id = ?"), {date, id});
}

void SalesListTest::dropInvoiceNumber(qint64 id)
{
    execute(QStringLiteral("UPDATE pos_sales SET invoice_number = NULL WHERE id = ?"), {id});
}

QVariantMap SalesListTest::saleRow(qint64 id)
{
    const auto row = await(store().getSaleById(id));
    EXPECT_TRUE(row.has_value());
    return row.value_or(QVariantMap());
}

void SalesListTest::show(Page* page, int width, int height)
{
    nav = std::make_unique<Navigator>();
    setNavigatorKey(nav.get());
    nav->pushReplacement(page);
    nav->resize(width, height);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
}

QString SalesListTest::snackBarText(QWidget* widget)
{
    // The newest bar is the last child; older ones may still wait for their deletion.
    const auto bars = widget->window()->findChildren<QWidget*>(QStringLiteral("snackBar"));
    if (bars.isEmpty())
        return {};
    auto* label = bars.last()->findChild<QLabel*>(QStringLiteral("feedbackText"));
    return label ? label->text() : QString();
}

FakePrinter::FakePrinter()
{
    tavlo::platform::Messenger::instance().setHandler(
        PrintService::channel, [this](QString method, QVariantMap args) { return answer(method, args); });
}

FakePrinter::~FakePrinter()
{
    tavlo::platform::Messenger::instance().removeHandler(PrintService::channel);
}

QCoro::Task<QVariant> FakePrinter::answer(QString method, QVariantMap args)
{
    methods.append(method);
    if (method == QLatin1String("listPrinters"))
        co_return QVariant(printers);
    if (method == QLatin1String("printPdf")) {
        if (failure)
            throw tavlo::platform::ChannelError(PrintService::channel, method, *failure);
        printedOn.append(args.value(QStringLiteral("printer")).toString());
        co_return QVariant(!args.value(QStringLiteral("bytes")).toByteArray().isEmpty());
    }
    if (method == QLatin1String("printDialog"))
        co_return QVariant(QStringLiteral("printed"));
    throw tavlo::platform::ChannelError(PrintService::channel, method, QStringLiteral("not expected here"));
}
