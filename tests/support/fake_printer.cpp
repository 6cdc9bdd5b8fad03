/*
 * Registers a handler on the printing channel for as long as the object lives and answers from its
 * public fields. A call is recorded before it is answered, so calls that end in an error can be
 * inspected too.
 */
#include "fake_printer.h"

#include "messenger.h"
#include "services/print_service.h"

#include <gtest/gtest.h>

FakePrinter::FakePrinter(QStringList printers) : printers(std::move(printers))
{
    // The handler holds this pointer, so the destructor has to remove it.
    tavlo::platform::Messenger::instance().setHandler(
        PrintService::channel, [this](QString method, QVariantMap args) { return answer(method, args); });
}

FakePrinter::~FakePrinter()
{
    tavlo::platform::Messenger::instance().removeHandler(PrintService::channel);
}

QCoro::Task<QVariant> FakePrinter::answer(QString method, QVariantMap args)
{
    calls.append({method, args});
    // Copies: QCoro 0.8 moves from a non-const lvalue handed to co_return.
    if (method == QLatin1String("listPrinters"))
        co_return QVariant(printers);
    if (method == QLatin1String("printPdf")) {
        // The failure is checked before the bytes, so it wins even for an empty document.
        if (failure)
            throw tavlo::platform::ChannelError(PrintService::channel, method, *failure);
        if (args.value(QStringLiteral("bytes")).toByteArray().isEmpty())
            co_return QVariant(false);
        // Reached when neither the failure nor the empty check ended the call; the printer is
        // noted even if printPdfAnswer is false.
        printedOn.append(args.value(QStringLiteral("printer")).toString());
        co_return QVariant(printPdfAnswer);
    }
    if (method == QLatin1String("printDialog"))
        co_return QVariant(dialogAnswer);
    if (method == QLatin1String("savePdf"))
        co_return QVariant(saveAnswer);
    throw tavlo::platform::ChannelError(PrintService::channel, method, QStringLiteral("unknown method"));
}

QStringList FakePrinter::methods() const
{
    QStringList names;
    for (const auto& call : calls)
        names.append(call.method);
    return names;
}

FakePrinter::Call FakePrinter::last(const QString& method) const
{
    for (auto it = calls.crbegin(); it != calls.crend(); ++it)
        if (it->method == method)
            return *it;
    // Not fatal: the test goes on with an empty Call.
    ADD_FAILURE() << "no call of " << method.toStdString();
    return {};
}
