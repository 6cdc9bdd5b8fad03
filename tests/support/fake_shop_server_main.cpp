// The local shop server as a program, for running the app on this machine without the real
// server: loopback only, data kept in a SQLite file.
#include "fake_shop_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

// Exit status is 2 for bad arguments or an unusable key file, 1 when the server or port file
// fails, else what the event loop returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake_shop_server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local TavloPOS shop server on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("SQLite file that keeps the server's data."),
                                      QStringLiteral("file"));
    // The key comes from a file, so it never shows in the process list.
    const QCommandLineOption keyOption(
        QStringLiteral("api-key-file"),
        QStringLiteral("File whose first line is the API key clients must send."), QStringLiteral("file"));
    const QCommandLineOption portFileOption(
        QStringLiteral("port-file"), QStringLiteral("Write the port in use to this file once listening."),
        QStringLiteral("file"));
    parser.addOptions({portOption, dbOption, keyOption, portFileOption});
    // Exits the program by itself on --help or an unknown option.
    parser.process(app);

    QTextStream err(stderr);
    // The parser has no notion of a required option, so both are checked by hand.
    if (!parser.isSet(dbOption) || !parser.isSet(keyOption)) {
        err << "fake_shop_server: --db and --api-key-file are required\n";
        return 2;
    }
    QFile keyFile(parser.value(keyOption));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        err << "fake_shop_server: cannot read " << keyFile.fileName() << "\n";
        return 2;
    }
    // Only the first line counts, and trimming drops its line ending, which would otherwise become
    // part of the key.
    const QString apiKey = QString::fromUtf8(keyFile.readLine()).trimmed();
    if (apiKey.isEmpty()) {
        err << "fake_shop_server: the API key file is empty\n";
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to quint16 below: 65536 would wrap to 0 and listen on
    // any free port instead of being refused.
    if (!portOk || port > 65535) {
        err << "fake_shop_server: bad port\n";
        return 2;
    }

    try {
        // The server lives in this block together with app.exec(), so it lasts as long as the
        // event loop that drives it.
        FakeShopServer server(apiKey, parser.value(dbOption));
        if (!server.listen(quint16(port))) {
            err << "fake_shop_server: cannot listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
        // Written only after listen() succeeds, since with port 0 the real number is not known
        // before. portFile closes at the end of this block, flushing the number before the event
        // loop starts.
        if (parser.isSet(portFileOption)) {
            QFile portFile(parser.value(portFileOption));
            if (!portFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                portFile.write(QByteArray::number(server.port()) + '\n') < 0) {
                err << "fake_shop_server: cannot write " << portFile.fileName() << "\n";
                return 1;
            }
        }
        QTextStream(stdout) << "fake_shop_server: listening on " << server.baseUrl() << Qt::endl;
        return app.exec();
    } catch (const std::exception& e) {
        err << "fake_shop_server: " << e.what() << "\n";
        return 1;
    }
}
