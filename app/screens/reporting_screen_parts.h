#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

// Small pieces shared by the tabs of the reporting screen.
namespace ReportingParts {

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
