#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QGridLayout;
class QLabel;

// Small pieces shared by the tabs of the reporting screen.
namespace ReportingParts {

// The number under `key` of a report row (absent as 0).
inline double amountOf(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// The text under `key` of a report row, or `fallback` where it is null.
inline QString textOr(const QVariantMap& row, const char* key, const QString& fallback)
{
    const QVariant value = row.value(QLatin1String(key));
    return value.isNull() ? fallback : value.toString();
}

// A centred plain text filling its area ("No data").
QLabel* centredText(const QString& text, const QString& objectName, QWidget* parent = nullptr);
// A footer of figures sharing its width equally.
QWidget* footer(const QList<QWidget*>& items, QWidget* parent = nullptr);
// A style sheet colour with an alpha, for tinted fills.
QString rgba(const QColor& colour, double alpha);

// Six figures: one row from `oneRowFrom` wide, else two rows of three.
class SummaryStrip : public QWidget
{
    Q_OBJECT
public:
    SummaryStrip(QList<QWidget*> items, int oneRowFrom, QWidget* parent = nullptr);

    int rows() const { return _rows; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange(int rows);

    QList<QWidget*> _items;
    int _oneRowFrom;
    int _rows = 0;
    QGridLayout* _grid;
};

} // namespace ReportingParts
