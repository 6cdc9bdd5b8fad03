// The receipt PDF of a 50-line sale: the print service's layout and PDF, next to a bare QPdfWriter
// that paints the same texts and lines at the same places with the same fonts.
#include "await.h"
#include "services/asset_bundle.h"
#include "services/print_service.h"
#include "test_access.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

// A fixed time keeps the printed texts the same from run to run.
const QDateTime printTime(QDate(2025, 3, 5), QTime(9, 7));

// The totals agree with the lines: 12.5 times the sum of 1 to 50, which is 1275, gives the
// subtotal 15937.5; less 37.5 discount plus 120 tax makes 16020, paid wholly in cash. Keep them in
// step when changing the number of lines.
PrintService::Receipt fiftyLineSale()
{
    QList<QVariantMap> items;
    for (int i = 1; i <= 50; ++i)
        items.append({{"product_name", QStringLiteral("Product number %1 of the shop").arg(i)},
                      {"quantity", i % 4 + 1},
                      {"line_total", 12.5 * i}});
    const QVariantMap sale{{"id", 7},
                           {"invoice_number", "2503-3FA2-0007"},
                           {"sale_date", "2025-03-05T09:07:00"},
                           {"customer_name", "Rahim"},
                           {"username", "anna"},
                           {"subtotal", 15937.5},
                           {"discount", 37.5},
                           {"tax", 120.0},
                           {"total", 16020.0},
                           {"cash_amount", 16020.0}};
    return PrintServiceTestAccess::receipt(sale, items, printTime);
}

const QVariantMap profile{
    {"name", "Corner Shop"}, {"street_name", "12 Lake Road"}, {"city", "Dhaka"}, {"phone_number", "0171"}};

// Loaded once, on the first call, and then returned from the static. That call comes from a
// running benchmark, so main has already created the application and set the asset root.
PrintTheme theme()
{
    static const PrintTheme loaded = await(PrintServiceTestAccess::loadTheme());
    return loaded;
}

// Both benchmarks lay the receipt out through here, so the baseline paints the positions that the
// measured layout produced.
PrintDoc receiptDoc(const PrintService::Receipt& receipt)
{
    return PrintServiceTestAccess::layout(ReceiptPaper::mm80(), receipt.rows, profile, {},
                                          receipt.summaryRows, QStringLiteral("RECEIPT"),
                                          QStringLiteral("anna"), printTime, theme());
}

// The sale is prepared outside the loop; each pass times the layout and the PDF writing together.
void BM_ReceiptPdf(benchmark::State& state)
{
    const auto receipt = fiftyLineSale();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = receiptDoc(receipt).toPdf(QStringLiteral("2503-3FA2-0007"));
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void BM_BarePdfWriter(benchmark::State& state)
{
    // Where the texts go, worked out once outside the loop: the baseline only paints.
    const PrintDoc doc = receiptDoc(fiftyLineSale());
    const auto texts = doc.texts();
    const double width = doc.widthPt(), height = doc.heightPt(), margin = doc.marginPt();
    const QStringList families = theme().families;
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope matters: the painter is destroyed before the writer, which finishes
            // the PDF, and only then is the size of the byte array read below.
            QPdfWriter writer(&buffer); // its own default resolution
            // The document measures in points, 72 to the inch, the painter in dots. At 1200 dots
            // per inch k is about 16.67, so y = 60 lands at dot 1000.
            const double k = writer.resolution() / 72.0;
            // ExactMatch keeps the receipt's own size from being swapped for a similar standard
            // one. The page margins are zero because the text positions already include the
            // document's margin.
            writer.setPageLayout(
                QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, {}, QPageSize::ExactMatch),
                            QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
            QPainter painter(&writer);
            for (const auto& text : texts) {
                QFont font;
                font.setFamilies(families);
                // Not multiplied by k: a point size is scaled by the writer's resolution already.
                font.setPointSizeF(text.pointSize);
                font.setBold(text.bold);
                painter.setFont(font);
                const QRectF rect(text.rect.topLeft() * k, text.rect.size() * k);
                painter.drawText(rect, static_cast<int>(text.alignment) | Qt::TextWordWrap, text.text);
            }
            // Four rules, 0.8 points thick, between the side margins. On a page 600 points high
            // the last two sit at 480 and 560.
            for (const double y : {60.0, 100.0, 0.8 * height, height - 40})
                painter.fillRect(QRectF(margin * k, y * k, (width - 2 * margin) * k, 0.8 * k), Qt::black);
        }
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(BM_ReceiptPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePdfWriter)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A platform chosen in the environment is kept; offscreen is only the default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts need a QGuiApplication, so it has to exist before anything is laid out or painted.
    QGuiApplication app(argc, argv);
    // The asset folder of the build: $TAVLO_ASSET_DIR, else bin/data/assets beside bench/.
    const QString assets = qEnvironmentVariable("TAVLO_ASSET_DIR");
    AssetBundle::setRoot(assets.isEmpty() ? QDir(QCoreApplication::applicationDirPath())
                                                .absoluteFilePath(QStringLiteral("../bin/data/assets"))
                                          : assets);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
