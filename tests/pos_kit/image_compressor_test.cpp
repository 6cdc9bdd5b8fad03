/*
 * Feeds pictures built in memory to the compressor and checks the bytes and decoded pixels that
 * come back. Two helpers make the input, one painting a grainy picture and the other encoding an
 * image to bytes. Compressing yields an optional JPEG, empty when the input is no picture, while
 * the compliance check answers yes or no for given bytes. The expected sizes rest on a longest
 * side of 300 pixels.
 */
#include "await.h"
#include "services/image_compressor.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// A quality of -1 leaves the choice to Qt's default for the format.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A camera-like picture: gradients with fine grain, so it does not compress to nothing.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same grain, and so the same byte sizes, on each run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One grain value serves all three channels. The sums wrap at 256: at the right edge
            // of a 4000 pixel row, 254 + 39 becomes 37.
            const int grain = int(random.bounded(40));
            line[x] = qRgb((x * 255 / width + grain) % 256, (y * 255 / height + grain) % 256,
                           (x + y + grain) % 256);
        }
    }
    return image;
}

TEST(ImageCompressor, LargePhotoBecomesSmallJpegWithinTheLimits)
{
    const QByteArray original = encoded(photo(4000, 3000), "jpeg", 95);
    const auto jpeg = await(ImageCompressor::compress(original));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_LE(jpeg->size(), 102400);
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    const QImage result = QImage::fromData(*jpeg);
    // The long side shrinks from 4000 to 300, and the short side by the same factor: 3000 * 300 /
    // 4000 = 225.
    EXPECT_EQ(result.size(), QSize(300, 225));
    EXPECT_TRUE(await(ImageCompressor::isCompliant(*jpeg)));
    EXPECT_FALSE(await(ImageCompressor::isCompliant(original)));
}

TEST(ImageCompressor, TransparencyGoesOntoWhiteAndSmallPicturesKeepTheirSize)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of the statement, so painting is finished
    // before the image is encoded.
    QPainter(&image).fillRect(100, 0, 100, 100, QColor(200, 0, 0));
    const QByteArray png = encoded(image, "png");
    EXPECT_TRUE(await(ImageCompressor::isCompliant(png))); // the format is not checked

    const auto jpeg = await(ImageCompressor::compress(png));
    ASSERT_TRUE(jpeg.has_value());
    const QImage result = QImage::fromData(*jpeg, "jpeg");
    ASSERT_EQ(result.size(), QSize(200, 100));
    EXPECT_FALSE(result.hasAlphaChannel());
    const QColor clear = result.pixelColor(40, 50);
    // JPEG is lossy, so colours are compared with some room, at points well away from the edge at
    // x = 100.
    EXPECT_GE(std::min({clear.red(), clear.green(), clear.blue()}), 250);
    const QColor red = result.pixelColor(160, 50);
    EXPECT_GE(red.red(), 180);
    EXPECT_LE(red.green(), 30);
}

TEST(ImageCompressor, APhotoTakenTurnedIsStoredTheWayItIsViewed)
{
    // Stored landscape, left half red and right half blue, with the camera's mark "turn a
    // quarter clockwise to view" (EXIF orientation 6), as phones save pictures taken upright.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(QColor(220, 0, 0));
    QPainter(&stored).fillRect(200, 0, 200, 200, QColor(0, 0, 220));
    QByteArray taken = encoded(stored, "jpeg", 95);
    // The length is given because the literal contains zero bytes, where a plain C string would
    // end.
    const QByteArray turnMark("\xFF\xE1\x00\x22"
                              "Exif\0\0"
                              "MM\0\x2A\0\0\0\x08"
                              "\0\x01"
                              "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                              "\0\0\0\0",
                              36);
    taken.insert(2, turnMark);
    // Plain decoding ignores the mark and still sees a landscape picture, so any turning must come
    // from the compressor.
    ASSERT_EQ(QImage::fromData(taken).size(), QSize(400, 200));

    const auto jpeg = await(ImageCompressor::compress(taken));
    ASSERT_TRUE(jpeg.has_value());
    const QImage result = QImage::fromData(*jpeg, "jpeg");
    // Turned, the picture is 200 by 400; scaled to a height of 300 it is 150 wide. The colours
    // then meet at y = 150, between the two sampled points.
    ASSERT_EQ(result.size(), QSize(150, 300));
    // Turned a quarter clockwise: red on top, blue below.
    EXPECT_GE(result.pixelColor(75, 40).red(), 180);
    EXPECT_GE(result.pixelColor(75, 260).blue(), 180);
}

TEST(ImageCompressor, WhatIsNoPictureGivesNothing)
{
    const QByteArray text = "name,price\nTea,2.5\n";
    EXPECT_FALSE(await(ImageCompressor::compress(text)).has_value());
    EXPECT_FALSE(await(ImageCompressor::compress({})).has_value());
    EXPECT_FALSE(await(ImageCompressor::isCompliant(text)));
    // Too wide by one pixel, though tiny in bytes.
    EXPECT_FALSE(await(ImageCompressor::isCompliant(encoded(photo(301, 10), "png"))));
}

} // namespace
