/*
 * Checks where the product image widget finds its picture and which one it keeps. A path may name
 * a file in the pictures folder, hold the picture itself as base64, or be a web address, served
 * here by a small HTTP server on loopback. Setting a path starts a load that may end later, so
 * tests count loadFinished signals before they look at the picture. Solid colours tell the
 * pictures apart, which lets one pixel identify each.
 */
#include "await.h"
#include "services/app_paths.h"
#include "temp_env.h"
#include "widgets/product_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray png(const QColor& color, QSize size = QSize(8, 8))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Serves one picture per path on loopback; "/slow" is answered only when release() is called.
class PictureServer : public QObject
{
public:
    PictureServer()
    {
        // No port is given, so the system picks a free one. That is why url() asks the server for
        // its port.
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = _server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }

    void release()
    {
        if (_held)
            answer(_held, png(Qt::blue));
    }

private:
    // Becomes null by itself if the socket is deleted, in which case release() does nothing.
    QPointer<QTcpSocket> _held;

    void onRequest(QTcpSocket* socket)
    {
        const QByteArray head = socket->readAll();
        if (head.startsWith("GET /slow"))
            _held = socket;
        else if (head.startsWith("GET /red"))
            answer(socket, png(Qt::red));
        else
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    static void answer(QTcpSocket* socket, const QByteArray& body)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the data still waiting has been written, so the body is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer _server;
};

class ProductImageTest : public TempEnvTest
{
protected:
    // Writes PNG bytes whatever the name says. A file named prod_1.jpg therefore also shows that
    // the content, not the extension, decides how it is read.
    QString givenPicture(const QString& name, const QColor& color)
    {
        const QString file = QDir(AppPaths::pictureFolder()).filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png(color));
        return file;
    }

    // Waits for `count` loads of the view to finish, current or dropped. (A load whose work is
    // done before it is awaited finishes at once, inside the call that started it.)
    static void waitForLoads(QSignalSpy& finished, int count)
    {
        // ASSERT leaves only this function, not the calling test. The count runs from the spy's
        // creation, so a second wait on the same spy asks for 2, not 1.
        ASSERT_TRUE(waitUntil([&] { return finished.count() >= count; }, 5000))
            << "loads finished: " << finished.count();
    }

    static QColor shown(const ProductImage& view) { return view.picture().pixelColor(0, 0); }
};

TEST_F(ProductImageTest, LocalPathsResolveOnlyByNameInsideThePicturesFolder)
{
    const QString ours = givenPicture(QStringLiteral("prod_1.jpg"), Qt::red);
    // A real picture elsewhere on this computer, under its full path.
    const QString elsewhere = path(QStringLiteral("secret.png"));
    // The file really exists, so a refusal of its path comes from the folder rule and not from a
    // missing file.
    QFile out(elsewhere);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png(Qt::green));
    // Closing writes out the buffered bytes, so the file is complete before the widget is pointed
    // at it.
    out.close();

    const struct
    {
        QString imagePath;
        std::optional<QString> file;
    } cases[] = {
        {QStringLiteral("C:\\Users\\other\\Documents\\product_images\\prod_1.jpg"), ours},
        {QStringLiteral("/home/other/Documents/product_images/prod_1.jpg"), ours},
        {QStringLiteral("  file:///home/other/product_images/prod_1.jpg "), ours},
        {QStringLiteral("C:prod_1.jpg"), ours},
        {QStringLiteral("prod_1.jpg"), ours},
        {elsewhere, std::nullopt},
        {QStringLiteral("file://") + elsewhere, std::nullopt},
        {QStringLiteral("../secret.png"), std::nullopt},
        {QStringLiteral("product_images/../../secret.png"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("dir/"), std::nullopt},
        {QStringLiteral("prod_2.jpg"), std::nullopt},
        {QStringLiteral("https://example.com/prod_1.jpg"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    // Only the last part of a path counts: a Windows path of another user ending in prod_1.jpg
    // gives our own file of that name. The full path of the outside picture is cut to secret.png,
    // which is not in the folder and gives nothing. prod_2.jpg is a proper name without a file,
    // and a web address is never a local file even when its last part matches one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imagePath.toStdString());
        EXPECT_EQ(ProductImage::resolveFile(c.imagePath), c.file);
    }

    // The view shows ours by name and nothing for the file elsewhere.
    ProductImage view;
    QSignalSpy finished(&view, &ProductImage::loadFinished);
    view.setImagePath(QStringLiteral("D:\\old\\product_images\\prod_1.jpg"));
    waitForLoads(finished, 1);
    EXPECT_EQ(shown(view), QColor(Qt::red));
    // The red picture is showing at this point, so the null check below also proves that a path
    // without a picture removes the old one.
    view.setImagePath(elsewhere);
    waitForLoads(finished, 2);
    EXPECT_TRUE(view.picture().isNull());
}

TEST_F(ProductImageTest, PictureDataInTheTextShowsAndBrokenDataShowsThePlaceholder)
{
    const QByteArray bytes = png(Qt::red, QSize(64, 64));
    const struct
    {
        QString text;
        bool shows;
    } cases[] = {
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()), true},
        {QString::fromLatin1(bytes.toBase64()), !bytes.toBase64().contains('/')},
        // Base64 may contain "/": such text reads as a path, which names no picture here.
        {QStringLiteral("iVBORw0KGgo/") + QString(120, QLatin1Char('A')), false},
        {QStringLiteral("data:image/png;base64,not*base64*at*all"), false},
        {QString(150, QLatin1Char('*')), false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("plain text").toBase64()),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        // A new view for each case keeps a picture from an earlier case from being taken for the
        // result.
        ProductImage view;
        QSignalSpy finished(&view, &ProductImage::loadFinished);
        view.setImagePath(c.text);
        // A failed load also reports that it finished, so the wait works for the broken cases too.
        waitForLoads(finished, 1);
        EXPECT_EQ(!view.picture().isNull(), c.shows);
    }
}

TEST_F(ProductImageTest, LateResultOfAnEarlierPathNeverReplacesTheCurrentPicture)
{
    givenPicture(QStringLiteral("a.png"), Qt::red);
    givenPicture(QStringLiteral("b.png"), Qt::green);
    // The order in which the two loads end can differ from run to run, so one pass would prove
    // little.
    for (int round = 0; round < 20; ++round) {
        ProductImage view;
        QSignalSpy finished(&view, &ProductImage::loadFinished);
        view.setImagePath(QStringLiteral("a.png"));
        view.setImagePath(QStringLiteral("b.png"));
        // The load of the replaced path still reports its end. Waiting for both makes sure its
        // late result had the chance to do harm.
        waitForLoads(finished, 2);
        // Whichever load ends last, the second path's picture is the one kept.
        ASSERT_EQ(shown(view), QColor(Qt::green));
    }

    // A slow web picture, then a local one: the download is dropped when it ends.
    PictureServer server;
    ProductImage view;
    QSignalSpy finished(&view, &ProductImage::loadFinished);
    view.setImagePath(server.url(QStringLiteral("/slow.png")));
    view.setImagePath(QStringLiteral("b.png"));
    server.release();
    waitForLoads(finished, 2);
    EXPECT_EQ(shown(view), QColor(Qt::green));
}

TEST_F(ProductImageTest, WebAddressShowsThePictureAndAFailedOneThePlaceholder)
{
    PictureServer server;
    ProductImage view(server.url(QStringLiteral("/red.png")), 34, 34, 5);
    QSignalSpy finished(&view, &ProductImage::loadFinished); // a download never ends at once
    waitForLoads(finished, 1);
    EXPECT_EQ(shown(view), QColor(Qt::red));
    EXPECT_EQ(view.placeholderSize(), 20);

    // The server answers this path with 404. The red picture from before must go and not stay as
    // if it belonged to the new address.
    view.setImagePath(server.url(QStringLiteral("/missing.png")));
    waitForLoads(finished, 2);
    EXPECT_TRUE(view.picture().isNull());

    EXPECT_EQ(ProductImage().placeholderSize(), 28);
}

TEST_F(ProductImageTest, PictureCoversItsBoxAndIsClippedToTheRadius)
{
    // 40 x 20, red left half and green right half, in a 20 x 20 box: the middle is kept.
    QImage wide(40, 20, QImage::Format_RGB32);
    // The height already fits the 20 x 20 box, so 10 columns are cut from each side and columns 10
    // to 29 remain. Drawn x 6 is then source column 16, red, and x 14 is column 24, green. Keeping
    // the left part instead would make both red.
    wide.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            wide.setPixelColor(x, y, Qt::green);
    wide.save(QDir(AppPaths::pictureFolder()).filePath(QStringLiteral("wide.png")));

    QWidget frame;
    // The white background makes a cut corner differ from the red of the picture.
    frame.setStyleSheet(QStringLiteral("background: white;"));
    auto* view = new ProductImage(QStringLiteral("wide.png"), 20, 20, 8, &frame);
    // The load starts in the constructor and may end there, before a spy could be attached, so the
    // picture itself is polled instead of the signal.
    ASSERT_TRUE(waitUntil([view] { return !view->picture().isNull(); }, 5000));
    // grab() renders the widget without its window being shown.
    const QImage drawn = view->grab().toImage();
    EXPECT_EQ(drawn.size(), QSize(20, 20));
    EXPECT_EQ(drawn.pixelColor(6, 10), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(14, 10), QColor(Qt::green));
    // With a radius of 8 the corner's circle is centred at (8, 8). The middle of pixel (0, 0) is
    // about 10.6 away from it, so the pixel lies outside the rounded shape.
    EXPECT_NE(drawn.pixelColor(0, 0), QColor(Qt::red)); // the rounded corner is cut away
}

} // namespace
