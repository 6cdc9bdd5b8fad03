#pragma once

#include "widgets/modal_dialog.h"

#include <QString>

class QObject;

// Offers a newer version: "later" (or a click outside) just closes, "update now" closes and then
// opens the download page (through the update service).
class UpdatePrompt : public ModalDialog
{
    Q_OBJECT
public:
    // Shaped as UpdateService::Prompt. Shows nothing unless the context is a widget.
    static QCoro::Task<> present(QObject* context, QString currentVersion, QString downloadUrl,
                                 QString latestVersion);

    UpdatePrompt(QWidget* parent, const QString& currentVersion, const QString& latestVersion);
};
