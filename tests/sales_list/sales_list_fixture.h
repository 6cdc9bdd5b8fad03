#pragma once

#include "await.h"
#include "services/database_helper.h"
#include "widgets/navigator.h"
#include "temp_env.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

// A registered shop with one product in a real database file, and a shown navigator for the
// screens to live in.
class SalesListTest : public TempEnvTest
{
protected:
    static inline const QString shop = QStringLiteral("shop-1");

    void SetUp() override;
    void TearDown() override;

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }
    static void execute(const QString& sql, const QVariantList& params = {});

    struct Sale
    {
        QString customer = QStringLiteral("Walking Customer");
        QString username = QStringLiteral("alice");
        qint64 quantity = 2;
        double price = 2.5;
        double discount = 0;
        double tax = 0;
        double cash = 5;
        double card = 0;
        double due = 0;
    };
    // Stored through the store's own sale operation; returns the id.
    qint64 givenSale(const Sale& sale);
    static void setSaleDate(qint64 id, const QString& date);
    static void dropInvoiceNumber(qint64 id);
    static QVariantMap saleRow(qint64 id);

    // Shows the page as the navigator's only page at that width.
    void show(Page* page, int width, int height = 700);

    // The text of the newest message bar in the window of `widget`, or empty.
    static QString snackBarText(QWidget* widget);

    qint64 product = 0;
    std::unique_ptr<Navigator> nav;
};

// Answers "tavlo/printing" in place of the plug-in while it lives and records what it was asked.
class FakePrinter
{
public:
    FakePrinter();
    ~FakePrinter();
    FakePrinter(const FakePrinter&) = delete;
    FakePrinter& operator=(const FakePrinter&) = delete;

    QStringList printers;
    // When set, printing on a printer fails with this text.
    std::optional<QString> failure;
    QStringList methods;
    QStringList printedOn;

private:
    QCoro::Task<QVariant> answer(QString method, QVariantMap args);
};
