#pragma once

#include "widgets/editor_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class QLineEdit;

// The category screen's editor: a name and a tax percent. A blank name writes nothing; a tax that
// is no number counts as 0. One save writes one category and closes the editor.
class CategoryEditorDialog : public EditorDialog
{
    Q_OBJECT
public:
    CategoryEditorDialog(QWidget* parent, QString shopId, std::optional<QVariantMap> existing);

    const QString shopId;
    const std::optional<QVariantMap> existing;

    // True after a save.
    std::optional<bool> answer() const { return true; }
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString shopId,
                                                std::optional<QVariantMap> existing);

protected:
    bool writing() const override { return _saving; }
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _doSave();
    void _startSave();

    bool _saving = false;
    QLineEdit* _name = nullptr;
    QLineEdit* _tax = nullptr;

    friend class CategoryManagementScreenTestAccess;
};
