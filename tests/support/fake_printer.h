#pragma once

// FakePrinter answers the printing channel ("tavlo/printing") in place of the plug-in while it
// lives, and records every call. Set what it answers before the code under test prints:
//
//     FakePrinter printer({"Office", "Receipt"});   // the printers it lists
//     printer.failure = "Printer Receipt is out of paper";
//     ...
//     EXPECT_EQ(printer.printedOn, QStringList{"Receipt"});
//     EXPECT_EQ(printer.methods(), (QStringList{"listPrinters", "printPdf"}));
//     const QByteArray pdf = printer.last("printPdf").args.value("bytes").toByteArray();

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class FakePrinter
{
public:
    explicit FakePrinter(QStringList printers = {});
    ~FakePrinter();
    FakePrinter(const FakePrinter&) = delete;
    FakePrinter& operator=(const FakePrinter&) = delete;

    struct Call
    {
        QString method;
        QVariantMap args;
    };

    QStringList printers;
    // When set, "printPdf" fails with this text as the plug-in's error.
    std::optional<QString> failure;
    // What "printPdf" answers for a document that is not empty (an empty one answers false).
    QVariant printPdfAnswer = true;
    QVariant dialogAnswer = QStringLiteral("printed");
    QVariant saveAnswer;

    QList<Call> calls;
    // The printer of each job "printPdf" took.
    QStringList printedOn;

    QStringList methods() const;
    // The newest call of that method (a test failure when there is none).
    Call last(const QString& method) const;

private:
    QCoro::Task<QVariant> answer(QString method, QVariantMap args);
};
