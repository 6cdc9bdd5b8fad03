#pragma once

#include "widgets/pos_icons.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QString>
#include <QVariantMap>

// One line of a report list: a round mark, a bold title over a grey sub-line, an optional badge,
// the amount at the right and, for lines that open something, a chevron.
struct ReportLine
{
    PosIcons::Glyph mark = PosIcons::Glyph::Check;
    QColor markColour;
    QString title;
    QString subtitle;
    QString badge;
    QColor badgeColour;
    QString amount;
    QColor amountColour;
    bool chevron = false;
    // What the line stands for: the row it was built from, or the id of what it opens.
    QVariantMap row;
    qint64 id = 0;
};

class ReportRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setLines(QList<ReportLine> lines);
    const QList<ReportLine>& lines() const { return _lines; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ReportLine> _lines;
};

// The list of a report tab. Every line has one height and is painted, not built, so a month of a
// busy shop lists at once.
class ReportRowsView : public QListView
{
    Q_OBJECT
public:
    static constexpr int lineHeight = 58;

    explicit ReportRowsView(QWidget* parent = nullptr);

    void setLines(QList<ReportLine> lines);
    const QList<ReportLine>& lines() const { return _model->lines(); }

signals:
    // A tap on a line that shows a chevron, with the line's id.
    void lineActivated(qint64 id);

private:
    ReportRowsModel* _model;
};
