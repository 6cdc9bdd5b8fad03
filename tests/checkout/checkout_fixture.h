#pragma once

#include "await.h"
#include "services/database_helper.h"
#include "temp_env.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <optional>

// A real database file in a fresh temporary folder, a signed-in session and a shown window for
// the dialogs to open over.
class PaymentDialog;

class CheckoutTest : public TempEnvTest
{
protected:
    static inline const QString shop = QStringLiteral("shop-1");

    void SetUp() override;
    void TearDown() override;

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }
    static void signInAs(const QString& role);

    static QVariant scalar(const QString& sql, const QVariantList& params = {});
    static QList<QVariantMap> rows(const QString& sql, const QVariantList& params = {});
    static void execute(const QString& sql, const QVariantList& params = {});
    static qint64 count(const QString& table);

    // Inserted as an admin, so any opening stock is allowed; the category only when a tax is given.
    static QVariantMap givenProduct(const QString& name, double price, qint64 stock = 100,
                                    std::optional<double> taxPercent = std::nullopt,
                                    std::optional<QString> barcode = std::nullopt);
    static qint64 givenCustomer(const QString& name, const QString& mobile);

    // The visible dialog of that type over `host`, once it has opened.
    template <typename D> static D* openDialog(QWidget* host)
    {
        D* found = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] {
                for (auto* candidate : host->findChildren<D*>())
                    if (candidate->isVisible())
                        found = candidate;
                return found != nullptr;
            },
            5000);
        return opened ? found : nullptr;
    }

    template <typename W> static W* child(QObject* parent, const char* name)
    {
        return parent->findChild<W*>(QString::fromLatin1(name));
    }

    // Waits until the payment dialog has its customers and its answer on the credit right.
    static bool settled(PaymentDialog* dialog);
    // Taps a row of the payment dialog's customer matches once the list has been laid out.
    static void pickCustomer(QWidget* dialog, int row);

    // The text of the message bar shown in the window of `widget`, or empty.
    static QString snackBarText(QWidget* widget);

    QWidget window;
};

// Answers the printing channel in place of the plug-in while it lives and records the methods it
// was asked for, with the printer of each printed job.
class PrinterFake
{
public:
    explicit PrinterFake(QStringList printers);
    ~PrinterFake();
    PrinterFake(const PrinterFake&) = delete;
    PrinterFake& operator=(const PrinterFake&) = delete;

    QStringList methods;
    QStringList printedOn;

private:
    QCoro::Task<QVariant> answer(QString method, QVariantMap args);
    QStringList _printers;
};
