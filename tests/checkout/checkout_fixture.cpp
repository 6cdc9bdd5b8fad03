#include "checkout_fixture.h"

#include "messenger.h"
#include "screens/payment_dialog.h"
#include "services/print_service.h"
#include "services/session_service.h"

#include <QLabel>
#include <QListWidget>

void CheckoutTest::SetUp()
{
    TempEnvTest::SetUp();
    signInAs(QStringLiteral("admin"));
    window.resize(900, 700);
    window.show();
}

void CheckoutTest::TearDown()
{
    await(store().close());
    TempEnvTest::TearDown();
}

void CheckoutTest::signInAs(const QString& role)
{
    SessionService::currentShopId = shop;
    SessionService::currentUsername = QStringLiteral("alice");
    SessionService::currentRole = role;
}

QVariant CheckoutTest::scalar(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { return db.scalar(sql, params); };
    return await(store().run(job));
}

QList<QVariantMap> CheckoutTest::rows(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { return db.query(sql, params); };
    return await(store().run(job));
}

void CheckoutTest::execute(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { db.execute(sql, params); };
    await(store().run(job));
}

qint64 CheckoutTest::count(const QString& table)
{
    // Table names come from the tests' own constants.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

QVariantMap CheckoutTest::givenProduct(const QString& name, double price, qint64 stock,
                                       std::optional<double> taxPercent, std::optional<QString> barcode)
{
    const QString role = SessionService::currentRole;
    SessionService::currentRole = QStringLiteral("admin");
    std::optional<qint64> category;
    if (taxPercent)
        category = await(store().insertCategory(shop, name + QStringLiteral(" group"), *taxPercent));
    const qint64 id =
        await(store().insertProduct(shop, name, barcode, category, 6.0, price, stock, std::nullopt));
    SessionService::currentRole = role;
    for (const QVariantMap& row : await(store().getProducts(shop)))
        if (row.value(QStringLiteral("id")).toLongLong() == id)
            return row;
    ADD_FAILURE() << "product " << name.toStdString() << " not read back";
    return {};
}

qint64 CheckoutTest::givenCustomer(const QString& name, const QString& mobile)
{
    return await(store().insertCustomer(shop, name, mobile, std::nullopt));
}

class PaymentDialogProbe
{
public:
    static int answers(const PaymentDialog* dialog) { return dialog->_answers; }
};

bool CheckoutTest::settled(PaymentDialog* dialog)
{
    return QTest::qWaitFor([dialog] { return PaymentDialogProbe::answers(dialog) == 2; });
}

void CheckoutTest::pickCustomer(QWidget* dialog, int row)
{
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("customerMatches"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return list->isVisible() && row < list->count() &&
               list->viewport()->rect().contains(list->visualItemRect(list->item(row)).center());
    })) << "visible "
        << list->isVisible() << " count " << list->count() << " viewport " << list->viewport()->height();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

QString CheckoutTest::snackBarText(QWidget* widget)
{
    // The newest bar is the last child; older ones may still wait for their deletion.
    const auto bars = widget->window()->findChildren<QWidget*>(QStringLiteral("snackBar"));
    if (bars.isEmpty())
        return {};
    auto* label = bars.last()->findChild<QLabel*>(QStringLiteral("feedbackText"));
    return label ? label->text() : QString();
}

PrinterFake::PrinterFake(QStringList printers) : _printers(std::move(printers))
{
    tavlo::platform::Messenger::instance().setHandler(
        PrintService::channel, [this](QString method, QVariantMap args) { return answer(method, args); });
}

PrinterFake::~PrinterFake()
{
    tavlo::platform::Messenger::instance().removeHandler(PrintService::channel);
}

QCoro::Task<QVariant> PrinterFake::answer(QString method, QVariantMap args)
{
    methods.append(method);
    if (method == QLatin1String("listPrinters"))
        co_return QVariant(_printers);
    if (method == QLatin1String("printPdf")) {
        printedOn.append(args.value(QStringLiteral("printer")).toString());
        co_return QVariant(true);
    }
    throw tavlo::platform::ChannelError(PrintService::channel, method, QStringLiteral("not expected here"));
}
