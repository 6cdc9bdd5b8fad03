#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The platform's open and save dialogs, answered by the file selector plug-in on its channel
// (tests answer it with a fake). They only choose a path; the caller reads or writes the file.
class FileSelectorService
{
public:
    static inline const QString channel = QStringLiteral("tavlo/file_selector");

    // The path chosen to save under, or none when the dialog was cancelled. `suggestedName` is a
    // file name the dialog proposes; `extensions` (without dots) filter what it lists.
    static QCoro::Task<std::optional<QString>> getSavePath(QString title, QString suggestedName,
                                                           QStringList extensions);
    // The one existing file chosen, or none when the dialog was cancelled.
    static QCoro::Task<std::optional<QString>> openFile(QString title, QStringList extensions);
};
