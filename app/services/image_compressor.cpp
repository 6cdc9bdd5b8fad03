#include "services/image_compressor.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// Tried from best to worst at every size step, so a stubborn picture is encoded up to 28 times.
constexpr int qualities[] = {85, 75, 65, 55, 45, 35, 25};
constexpr double sizeSteps[] = {1.0, 0.8, 0.64, 0.512};

// Each of red, green and blue becomes (c * a + 255 * (255 - a)) / 255, rounded down.
QImage onWhite(const QImage& picture)
{
    // This format fixes the byte order in memory as red, green, blue, alpha, which the indexing
    // below relies on. Black at alpha 128 becomes 255 * 127 / 255 = 127.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QImage out(rgba.size(), QImage::Format_RGB888);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const int a = in[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                o[3 * x + c] = uchar((in[4 * x + c] * a + 255 * (255 - a)) / 255);
        }
    }
    return out;
}

// Returns the best quality that fits. None means either that encoding failed or that even the
// lowest quality is too large; the caller tries a smaller size in both cases.
std::optional<QByteArray> encodeWithin(const QImage& picture)
{
    for (int quality : qualities) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(picture))
            return std::nullopt;
        if (jpeg.size() <= ImageCompressor::maxBytes)
            return jpeg;
    }
    return std::nullopt;
}

std::optional<QByteArray> compressNow(const QByteArray& bytes)
{
    QSize size;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader header(&buffer);
        size = header.size();
        turn = header.transformation();
    }
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return std::nullopt;
    const double fit =
        std::min(1.0, double(ImageCompressor::maxSide) / double(std::max(size.width(), size.height())));
    for (double step : sizeSteps) {
        const QSize target(std::max(1, int(std::lround(size.width() * fit * step))),
                           std::max(1, int(std::lround(size.height() * fit * step))));
        QImage scaled;
        {
            // A reader per attempt: it scales while decoding, so full-size pixels are never held,
            // and it is gone before the next attempt.
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            reader.setScaledSize(target);
            // Stored the way it is viewed: a camera's turn mark (EXIF orientation) is applied after
            // the scaling, which works on the picture as stored.
            reader.setAutoTransform(true);
            scaled = reader.read();
        }
        if (scaled.isNull())
            return std::nullopt;
        const QSize upright = (turn & QImageIOHandler::TransformationRotate90) ? target.transposed() : target;
        if (scaled.size() != upright)
            scaled = scaled.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (auto jpeg = encodeWithin(onWhite(scaled)))
            return jpeg;
    }
    return std::nullopt;
}

bool isCompliantNow(const QByteArray& bytes)
{
    // The cheap test comes first and spares decoding a file that is too large anyway.
    if (bytes.size() > ImageCompressor::maxBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Decodes the whole picture, so data with a good header but unreadable pixels does not pass.
    const QImage picture = reader.read();
    return !picture.isNull() && picture.width() <= ImageCompressor::maxSide &&
           picture.height() <= ImageCompressor::maxSide;
}

} // namespace

// The jobs are named before the co_await: g++ 12 destroys a lambda temporary that appears inside a
// co_await expression twice, and with it the bytes it holds.
QCoro::Task<std::optional<QByteArray>> ImageCompressor::compress(QByteArray bytes)
{
    auto job = [bytes = std::move(bytes)] { return compressNow(bytes); };
    co_return co_await QtConcurrent::run(std::move(job));
}

QCoro::Task<bool> ImageCompressor::isCompliant(QByteArray bytes)
{
    auto job = [bytes = std::move(bytes)] { return isCompliantNow(bytes); };
    co_return co_await QtConcurrent::run(std::move(job));
}
