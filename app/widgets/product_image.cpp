/*
 * Loads a picture in a coroutine and paints it cropped to the widget's box. setImagePath raises
 * _generation, clears what is shown and starts _load, which takes the download, base64 or file
 * route and decodes on a pool thread. Back on the widget's thread, _load keeps the result only if
 * its generation is still the latest. paintEvent draws _scaled, a cached cut of _picture, so
 * whoever replaces the picture must clear the cache too. The widget may die while a load waits, so
 * the coroutines test a QPointer before touching members.
 */
#include "widgets/product_image.h"

#include "services/app_paths.h"
#include "widgets/pos_icons.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

QNetworkAccessManager* network()
{
    // The manager dies with the application that owns it; the QPointer then turns null, so a later
    // call makes a new one instead of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

QImage decodePicture(const QByteArray& bytes)
{
    return QImage::fromData(bytes);
}

QImage readFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Deletion waits for the event loop, because _fetch can resume from inside the reply's own
// finished signal, where the reply must stay alive.
struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

ProductImage::ProductImage(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

ProductImage::ProductImage(std::optional<QString> imagePath, std::optional<int> width,
                           std::optional<int> height, std::optional<int> borderRadius, QWidget* parent)
    : ProductImage(parent)
{
    setBoxSize(width, height);
    setBorderRadius(borderRadius);
    setImagePath(std::move(imagePath));
}

bool ProductImage::isWebAddress(const QString& trimmed)
{
    return trimmed.startsWith(QStringLiteral("http://")) || trimmed.startsWith(QStringLiteral("https://"));
}

bool ProductImage::isPictureData(const QString& trimmed)
{
    if (trimmed.startsWith(QStringLiteral("data:image")))
        return true;
    // Length tells bare base64 from a file name: 100 characters without a slash still count as a
    // name, 101 as data.
    return trimmed.size() > 100 && !trimmed.contains(QLatin1Char('/')) &&
           !trimmed.contains(QLatin1Char('\\'));
}

std::optional<QString> ProductImage::resolveFile(const QString& imagePath)
{
    QString path = imagePath.trimmed();
    if (path.isEmpty() || isWebAddress(path) || path.startsWith(QStringLiteral("data:image")))
        return std::nullopt;
    if (path.startsWith(QStringLiteral("file://"))) {
        const QString local = QUrl(path).toLocalFile();
        path = local.isEmpty() ? path.mid(7) : local;
    }
    // Only the last name counts, whichever separators the path was written with (also a Windows
    // drive prefix such as "C:prod_1.jpg"): the file must lie in our own pictures folder.
    static const QRegularExpression separators(QStringLiteral("[/\\\\:]"));
    // split yields at least one part, so constLast is valid without any separator.
    // "img/prod_1.jpg" gives "prod_1.jpg"; "img/" gives an empty name, refused below like the dot
    // names, which would mean the folder itself or its parent.
    const QString name = path.split(separators).constLast();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return std::nullopt;
    const QString candidate = QDir(AppPaths::pictureFolder()).filePath(name);
    if (!QFileInfo(candidate).isFile())
        return std::nullopt;
    return candidate;
}

void ProductImage::setImagePath(std::optional<QString> imagePath)
{
    // The generation test lets the first call through even when it passes no path and so equals
    // the initial _imagePath; otherwise that call would emit no loadFinished.
    if (imagePath == _imagePath && _generation > 0)
        return;
    _imagePath = std::move(imagePath);
    // Raised before abort(), which can resume the waiting load at once: that load must already see
    // a newer generation and drop its result.
    const quint64 generation = ++_generation;
    if (_reply)
        _reply->abort();
    _picture = {};
    _scaled = {};
    update();
    const QString trimmed = _imagePath ? _imagePath->trimmed() : QString();
    if (trimmed.isEmpty()) {
        // Nothing to load, so the signal goes out before this call returns; only receivers
        // connected beforehand get it.
        emit loadFinished(true);
        return;
    }
    _load(generation, trimmed);
}

void ProductImage::setBoxSize(std::optional<int> width, std::optional<int> height)
{
    _width = width;
    _height = height;
    if (width)
        setFixedWidth(*width);
    else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (height)
        setFixedHeight(*height);
    else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
}

void ProductImage::setBorderRadius(std::optional<int> radius)
{
    _radius = radius;
    update();
}

int ProductImage::placeholderSize() const
{
    // A fixed width of 44 gives 20; 45, or no fixed width at all, gives 28.
    return _width && *_width < 45 ? 20 : 28;
}

QSize ProductImage::sizeHint() const
{
    return QSize(_width.value_or(96), _height.value_or(96));
}

QCoro::Task<> ProductImage::_load(quint64 generation, QString trimmed)
{
    QPointer self(this);
    QImage image;
    try {
        if (isWebAddress(trimmed)) {
            image = co_await _fetch(trimmed);
        } else if (isPictureData(trimmed)) {
            // Cuts a data URL's header at the last comma. Bare base64 has no comma, so lastIndexOf
            // gives -1 and mid(0) keeps the whole text.
            const QString payload = trimmed.mid(trimmed.lastIndexOf(QLatin1Char(',')) + 1);
            auto decoded =
                QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                auto job = [bytes = std::move(*decoded)] { return decodePicture(bytes); };
                image = co_await QtConcurrent::run(std::move(job));
            }
        } else {
            // Runs on a pool thread, so it holds its own copy of the text and calls only functions
            // that use no widget state.
            auto job = [trimmed] {
                const auto file = resolveFile(trimmed);
                return file ? readFile(*file) : QImage();
            };
            image = co_await QtConcurrent::run(std::move(job));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "PRODUCT IMAGE ERROR:" << e.what();
    }
    if (!self)
        co_return;
    const bool current = generation == _generation;
    if (current) {
        _picture = std::move(image);
        _scaled = {};
        update();
    }
    emit loadFinished(current);
}

QCoro::Task<QImage> ProductImage::_fetch(QString address)
{
    QPointer self(this);
    QNetworkRequest request{QUrl(address)};
    // After 15 seconds without data the transfer is aborted; the reply then carries an error and a
    // null image is returned.
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network()->get(request));
    _reply = reply.get();
    co_await qCoro(reply.get()).waitForFinished();
    if (!self || reply->error() != QNetworkReply::NoError)
        co_return QImage();
    auto job = [bytes = reply->readAll()] { return decodePicture(bytes); };
    co_return co_await QtConcurrent::run(std::move(job));
}

void ProductImage::resizeEvent(QResizeEvent* event)
{
    _scaled = {};
    QWidget::resizeEvent(event);
}

void ProductImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_picture.isNull()) {
        _paintPlaceholder(painter);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The cache is measured in device pixels: a 100 x 80 box at ratio 1.5 needs 150 x 120. Moving
    // to a screen with another ratio therefore rebuilds it as well.
    const QSize target = (QSizeF(size()) * ratio).toSize();
    if (_scaled.isNull() || _scaled.size() != target) {
        // Cover: scale until both sides fill the box, then cut the middle out.
        const QImage filled =
            _picture.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 400 x 200 picture for a 100 x 100 target is scaled to 200 x 100, and the cut starts at
        // x = 50, y = 0.
        const QRect middle((filled.width() - target.width()) / 2, (filled.height() - target.height()) / 2,
                           target.width(), target.height());
        _scaled = QPixmap::fromImage(filled.copy(middle));
        _scaled.setDevicePixelRatio(ratio);
    }
    if (_radius && *_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), *_radius, *_radius);
        painter.setClipPath(clip);
    }
    painter.drawPixmap(0, 0, _scaled);
}

void ProductImage::_paintPlaceholder(QPainter& painter)
{
    const qreal side = placeholderSize();
    const QRectF box(QPointF(width() - side, height() - side) / 2, QSizeF(side, side));
    PosIcons::paint(&painter, box, PosIcons::Glyph::Inventory, palette().color(QPalette::Highlight));
}
