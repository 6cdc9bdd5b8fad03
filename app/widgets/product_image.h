#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QNetworkReply;

// A product's picture from whatever its "image_path" holds: a web address, a data URL or bare
// base64 text, or the name of a file in the pictures folder. Shows a placeholder box while there
// is nothing to show. Loads run off the UI thread; a load that finishes after the path has changed
// again is dropped.
class ProductImage : public QWidget
{
    Q_OBJECT
public:
    // How the picture fills its box. Cover: fill it, keep the aspect ratio, crop what overflows.
    enum class Fit { Cover };

    explicit ProductImage(QWidget* parent = nullptr);
    ProductImage(std::optional<QString> imagePath, std::optional<int> width, std::optional<int> height,
                 std::optional<int> borderRadius, QWidget* parent = nullptr);

    // Loads again only when the path differs from the current one.
    void setImagePath(std::optional<QString> imagePath);
    const std::optional<QString>& imagePath() const { return _imagePath; }
    // Fixed sizes in logical pixels; without one the view takes what its layout gives it.
    void setBoxSize(std::optional<int> width, std::optional<int> height);
    void setBorderRadius(std::optional<int> radius);
    void setFit(Fit fit) { _fit = fit; }
    Fit fit() const { return _fit; }

    // The picture shown, null while the placeholder is shown.
    const QImage& picture() const { return _picture; }
    int placeholderSize() const;

    // The file that stands for `imagePath`: a file of the path's last name inside the pictures
    // folder. Paths from the server or another computer cannot reach any other file this way.
    // None for web addresses, picture data and names that are not there. Touches the disk.
    static std::optional<QString> resolveFile(const QString& imagePath);
    // Picture data carried in the text itself (a data URL, or long bare base64 without slashes).
    static bool isPictureData(const QString& trimmed);
    static bool isWebAddress(const QString& trimmed);

    QSize sizeHint() const override;

signals:
    // A load has finished; `current` is false when its path had been replaced meanwhile and the
    // result was dropped.
    void loadFinished(bool current);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _load(quint64 generation, QString trimmed);
    QCoro::Task<QImage> _fetch(QString address);
    void _paintPlaceholder(QPainter& painter);

    std::optional<QString> _imagePath;
    std::optional<int> _width;
    std::optional<int> _height;
    std::optional<int> _radius;
    Fit _fit = Fit::Cover;
    quint64 _generation = 0;
    QPointer<QNetworkReply> _reply;
    QImage _picture;
    QPixmap _scaled;
};
