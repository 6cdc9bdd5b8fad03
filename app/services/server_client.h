#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QTcpSocket;
class QUrl;

// A JSON object whose keys go on the wire in the order they were put in. Putting a key that is
// already there replaces its value in place.
class JsonFields
{
public:
    JsonFields() = default;
    JsonFields(std::initializer_list<QPair<QString, QJsonValue>> entries);

    void insert(const QString& key, const QJsonValue& value);
    const QList<QPair<QString, QJsonValue>>& entries() const { return _entries; }
    bool isEmpty() const { return _entries.isEmpty(); }
    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> _entries;
};

// The shop server's transport: JSON POSTs with the API key and an optional bearer token, every
// outcome turned into the answer object or one of three failure kinds. It logs nothing and retries
// nothing. One instance for the process, never disposed.
class ServerClient
{
public:
    // ---- Failure kinds: the only exceptions the transport throws about the server. Their what()
    // is the text used in log lines.
    class ServerUnreachable : public std::runtime_error
    {
    public:
        explicit ServerUnreachable(QString reason);
        QString reason;
    };
    // A plain-http address of another computer: refused before anything is sent.
    class InsecureAddress : public ServerUnreachable
    {
    public:
        using ServerUnreachable::ServerUnreachable;
    };
    class SessionExpired : public std::runtime_error
    {
    public:
        SessionExpired();
    };
    class ServerRejected : public std::runtime_error
    {
    public:
        explicit ServerRejected(QString serverError);
        QString serverError;
    };

    static ServerClient& instance();

    // POSTs `body` as JSON to the base URL + "/" + endpoint and returns the answer object. Throws
    // one of the three failure kinds; a missing API key fails first with the configuration's error.
    // The whole exchange must finish within `timeout` (times the time scale), else it is aborted.
    QCoro::Task<QJsonObject> postRaw(QString endpoint, JsonFields body,
                                     std::optional<QString> token = std::nullopt,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The same with the body already written as the text of one JSON object (a large request
    // built by its caller without a JSON value per field).
    QCoro::Task<QJsonObject> postJson(QString endpoint, QByteArray body,
                                      std::optional<QString> token = std::nullopt,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Multiplies every time-out (tests run the real protocol on short clocks).
    void setTimeScale(double scale) { _timeScale = scale; }
    std::chrono::milliseconds scaled(std::chrono::milliseconds duration) const;

    // Closes the connections kept open between requests (tests, when the server goes away).
    void dropIdleConnections();

private:
    struct _Answer
    {
        int status = 0;
        QByteArray body;
    };
    struct _Idle
    {
        QString key;
        std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)> socket;
    };

    ServerClient();
    ~ServerClient();

    // One HTTP exchange within `limit`: the request goes out in one write on a connection without
    // Nagle's delay, kept open afterwards for the next request to the same server.
    QCoro::Task<_Answer> _exchange(QUrl url, QByteArray request, std::chrono::milliseconds limit);

    std::vector<_Idle> _idle;
    double _timeScale = 1.0;
};
