#pragma once

#include "widgets/modal_dialog.h"

#include <QVariantMap>

#include <optional>

class BusyButton;
class QLabel;
class QLineEdit;

// Creates one customer of a shop: a name, a mobile number and an optional address. Closes with
// {"id", "name", "mobile"} of the stored row, or with nothing when cancelled or dismissed. Starts
// no sync: that is the opener's business.
class AddCustomerDialog : public ModalDialog
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<QVariantMap>> ask(QWidget* parent, QString shopId);
    // What the dialog closes with when accepted.
    std::optional<QVariantMap> answer() const { return _result; }

    AddCustomerDialog(QWidget* parent, QString shopId);

    const QString shopId;

protected:
    bool writing() const override;

private:
    // Checks the fields as typed (no trimming), showing each failed check under its field.
    bool _validate();
    void _startSave();
    QCoro::Task<> _save();

    QLineEdit* _nameController;
    QLineEdit* _mobileController;
    QLineEdit* _addressController;
    QLabel* _nameError;
    QLabel* _mobileError;
    BusyButton* _saveButton;
    std::optional<QVariantMap> _result;
};
