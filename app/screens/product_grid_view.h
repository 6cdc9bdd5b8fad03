#pragma once

#include <QList>
#include <QListView>
#include <QVariantMap>

class ProductListModel;

// The grid of product cards. Cards are painted by a delegate; only the pictures of the cards in
// view get a picture widget, taken from a small pool as the grid scrolls, so a catalogue of any
// size costs the same to show.
class ProductGridView : public QListView
{
    Q_OBJECT
public:
    // Tiles are at most `maxTileWidth` wide, `spacing` apart, `aspect` times as wide as high.
    explicit ProductGridView(int spacing, QWidget* parent = nullptr);

    void setProducts(ProductListModel* model);
    ProductListModel* products() const { return _model; }

    QSize tileSize() const { return _tile; }
    int columns() const { return _columns; }
    int spacing() const { return _spacing; }
    // The card of a model row in viewport coordinates (the tile without the gap around it).
    QRect cardRect(int row) const;
    // The picture widgets currently placed over cards (tests look at them).
    int pictureCount() const;

    static constexpr int maxTileWidth = 135;
    static constexpr double aspect = 0.72;

signals:
    void productTapped(const QVariantMap& row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void computeTiles();
    void placePictures();

    struct Picture
    {
        QWidget* widget = nullptr;
        QString path;
    };

    ProductListModel* _model = nullptr;
    int _spacing;
    int _columns = 1;
    QSize _tile;
    QList<Picture> _pictures;
};
