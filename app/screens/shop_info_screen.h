#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariantMap>

class BusyButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class StateStack;

// The shop's profile: its name, tax number, contact, address and the message at the foot of
// receipts, in four cards. The trade licence is the shop identifier and cannot be edited; the
// profile's columns that the screen does not show are written back as they were loaded.
class ShopInfoScreen : public Page
{
    Q_OBJECT
public:
    explicit ShopInfoScreen(QString shopId, QWidget* parent = nullptr);

    const QString shopId;

    void rebuild() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    // The text of a column of the loaded profile, or empty.
    QString _str(const QString& column) const;
    QWidget* _buildField(const QString& column, const QString& labelKey, int maxLines = 1,
                         bool readOnly = false, bool required = false);
    QWidget* _buildSectionCard(const QString& titleKey, int glyph, const QList<QList<QWidget*>>& rows);
    QString _text(const QString& column) const;
    bool _validate();
    void _redraw();

    QVariantMap _profile;
    bool _loading = true;
    bool _saving = false;
    bool _started = false;

    StateStack* _stack = nullptr;
    QLabel* _title = nullptr;
    QLabel* _licence = nullptr;
    BusyButton* _saveButton = nullptr;
    // The editable fields by column; two-line fields are plain-text edits.
    QHash<QString, QWidget*> _fields;
    QHash<QString, QLabel*> _labels;
    QHash<QString, QLabel*> _errors;

    friend class ShopInfoScreenTestAccess;
};
