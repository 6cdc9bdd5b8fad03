#include "database_helper.h"

#include "app_paths.h"

#include <QDir>

DatabaseHelper& DatabaseHelper::instance()
{
    static DatabaseHelper helper;
    return helper;
}

DatabaseHelper::DatabaseHelper() : _worker([this](Connection& db) { _open(db); }) {}

QString DatabaseHelper::databasePath()
{
    return QDir(AppPaths::databasesFolder()).filePath(QStringLiteral("tavlopos.db"));
}

QCoro::Task<> DatabaseHelper::close()
{
    co_await _worker.close();
}

void DatabaseHelper::_open(Connection& db)
{
    db.open(databasePath());
    db.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
}
