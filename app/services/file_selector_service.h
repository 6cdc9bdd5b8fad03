#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The platform's file dialogs, reached through the file selector plug-in. Screens call these and
// never the channel itself, so tests can answer the channel with a fake.
class FileSelectorService
{
public:
    static constexpr const char* channel = "tavlo/file_selector";

    // The file extensions of the pictures a product can have (what the image decoder reads).
    static QStringList pictureExtensions();

    // An open-file dialog showing files of the given extensions; the chosen file's path, or none
    // when it was cancelled.
    static QCoro::Task<std::optional<QString>> openFile(QString title, QString filterLabel,
                                                        QStringList extensions);
    // A save-file dialog proposing `suggestedName`; the chosen path (nothing is written), or none.
    static QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                        QString filterLabel, QStringList extensions);
};
