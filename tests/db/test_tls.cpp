#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "db/TlsSettings.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TlsMode)

// Every encryption mode against the servers an administrator meets: one
// with TLS, one that offers none, one whose offer is taken out on the way,
// each bad certificate, one that takes no plain session, one that wants a
// client certificate. Each case checks whether the program connected, why
// not in its own words, and, on the server, whether the session is
// encrypted.
class TestTls : public QObject
{
    Q_OBJECT

    enum class Server {
        Tls,        // the test server, its certificate signed by the test authority for 127.0.0.1 and localhost
        Stripped,   // the same, its greeting's offer of TLS taken out on the way
        Expired,    // presenting a certificate that expired in 2020
        Foreign,    // presenting one signed by another authority
        OtherName,  // presenting one for db.example.org
        SecureOnly, // require_secure_transport=ON: no plain session
        ClientCert, // the remote account requires a client certificate
        Plain,      // started without TLS
    };

    static WaitBounds shortBounds()
    {
        WaitBounds b;
        b.connectSeconds = 5;
        b.statementSeconds = 5;
        b.lockWaitSeconds = 2;
        return b;
    }

    Server m_server = Server::Tls;

    // The server as the case needs it, changed only when it differs from
    // the last case's.
    bool serve(Server server)
    {
        if (server == m_server)
            return true;
        bool ok = true;
        // Back to the test server as it starts.
        if (m_server == Server::Plain)
            ok = ServerControl::stop() && ServerControl::start(true);
        else if (m_server == Server::SecureOnly)
            TestDb::exec("set global require_secure_transport=OFF");
        else if (m_server == Server::ClientCert)
            TestDb::exec("alter user 'lomarind'@'localhost', 'lomarind'@'127.0.0.1', 'lomarind'@'%' require none");
        else if (m_server == Server::Expired || m_server == Server::Foreign || m_server == Server::OtherName)
            ok = ServerControl::presentCertificate("server");
        m_server = server;
        switch (server) {
        case Server::Plain:
            return ok && ServerControl::stop() && ServerControl::start(false);
        case Server::SecureOnly:
            TestDb::exec("set global require_secure_transport=ON");
            return ok;
        case Server::ClientCert:
            TestDb::exec("alter user 'lomarind'@'localhost', 'lomarind'@'127.0.0.1', 'lomarind'@'%' require x509");
            return ok;
        case Server::Expired:
            return ok && ServerControl::presentCertificate("expired");
        case Server::Foreign:
            return ok && ServerControl::presentCertificate("foreign");
        case Server::OtherName:
            return ok && ServerControl::presentCertificate("othername");
        case Server::Tls:
        case Server::Stripped:
            return ok;
        }
        return ok;
    }

private slots:
    void initTestCase() { QVERIFY(TestDb::prepare({"base.sql"})); }
    void cleanupTestCase() { QVERIFY(serve(Server::Tls)); }

    // An encrypted connection that breaks is a lost connection like any
    // other: the next call outside a transaction connects again.
    void brokenEncryptedConnectionConnectsAgain()
    {
        QVERIFY(serve(Server::Tls));
        FaultProxy proxy(TestDb::port());
        proxy.setTlsOffer(true);
        DbConnection db("tls-drop");
        db.setWaitBounds(shortBounds());
        db.open(proxy.connectionString());
        QVERIFY2(db.serverInUse().contains(", TLSv1."), qPrintable(db.serverInUse()));
        proxy.dropAll();
        QSqlQuery q = db.query("select count(*) from productmaster");
        QVERIFY(q.next());
        // The first connect looks at the server's certificate before the
        // driver connects; the second pins the same one without a look.
        QCOMPARE(proxy.connections(), 3);
        QVERIFY2(db.serverInUse().contains(", TLSv1."), qPrintable(db.serverInUse()));
    }

    // Under preferred a session that goes plain where the last one was
    // encrypted (the offer taken out on the way after a reconnect) is said
    // at once, and named plain.
    void preferredSaysWhenItGoesPlain()
    {
        QVERIFY(serve(Server::Tls));
        FaultProxy proxy(TestDb::port());
        proxy.setTlsOffer(true);
        DbConnection db("tls-goes-plain");
        db.setWaitBounds(shortBounds());
        db.open(proxy.connectionString());
        QVERIFY2(db.serverInUse().contains(", TLSv1."), qPrintable(db.serverInUse()));
        QCOMPARE(db.takeServerNotices(), QString());
        proxy.setTlsOffer(false);
        proxy.dropAll();
        QVERIFY(db.query("select count(*) from productmaster").next());
        QVERIFY2(db.serverInUse().endsWith(", not encrypted)"), qPrintable(db.serverInUse()));
        QVERIFY(db.serverWorthNaming());
        QCOMPARE(db.takeServerNotices(), "127.0.0.1:" + QString::number(proxy.port())
                                             + " offers no encryption now: the connection is not encrypted.");
    }

    void everyModeAgainstEachServer_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("files"); // TlsCa and the client certificate given: "ca", "ca client", ""
        QTest::addColumn<QString>("outcome"); // "TLS", "plain", or the reason a server is refused
        const QString noOffer = "The server offers no encryption.";
        const QString notSigned = "The server has a certificate that is not signed by the configured authority.";
        const QString expired = "The server has a certificate that has expired.";
        const auto row = [](const char *name, Server server, TlsMode mode, const QString &host, const QString &files,
                            const QString &outcome) {
            QTest::newRow(name) << int(server) << mode << host << files << outcome;
        };
        row("TLS server, off", Server::Tls, TlsMode::Off, "127.0.0.1", "", "plain");
        row("TLS server, preferred", Server::Tls, TlsMode::Preferred, "127.0.0.1", "", "TLS");
        row("TLS server, required", Server::Tls, TlsMode::Required, "127.0.0.1", "", "TLS");
        row("TLS server, verify-ca", Server::Tls, TlsMode::VerifyCa, "127.0.0.1", "ca", "TLS");
        row("TLS server, verify-identity by the system's authorities", Server::Tls, TlsMode::VerifyIdentity,
            "127.0.0.1", "",
            "The server has a certificate that is not signed by an authority the system trusts (self-signed "
            "certificate in certificate chain).");
        row("TLS server, verify-identity by address", Server::Tls, TlsMode::VerifyIdentity, "127.0.0.1", "ca", "TLS");
        row("TLS server, verify-identity by name", Server::Tls, TlsMode::VerifyIdentity, "localhost", "ca", "TLS");
        row("offer taken out, off", Server::Stripped, TlsMode::Off, "127.0.0.1", "", "plain");
        row("offer taken out, preferred", Server::Stripped, TlsMode::Preferred, "127.0.0.1", "", "plain");
        row("offer taken out, required", Server::Stripped, TlsMode::Required, "127.0.0.1", "", noOffer);
        row("offer taken out, verify-ca", Server::Stripped, TlsMode::VerifyCa, "127.0.0.1", "ca", noOffer);
        row("offer taken out, verify-identity", Server::Stripped, TlsMode::VerifyIdentity, "127.0.0.1", "ca", noOffer);
        row("expired certificate, preferred", Server::Expired, TlsMode::Preferred, "127.0.0.1", "", "TLS");
        row("expired certificate, required", Server::Expired, TlsMode::Required, "127.0.0.1", "", "TLS");
        row("expired certificate, verify-ca", Server::Expired, TlsMode::VerifyCa, "127.0.0.1", "ca", expired);
        row("expired certificate, verify-identity", Server::Expired, TlsMode::VerifyIdentity, "127.0.0.1", "ca",
            expired);
        row("another authority, required", Server::Foreign, TlsMode::Required, "127.0.0.1", "", "TLS");
        row("another authority, verify-ca", Server::Foreign, TlsMode::VerifyCa, "127.0.0.1", "ca", notSigned);
        row("another authority, verify-identity", Server::Foreign, TlsMode::VerifyIdentity, "127.0.0.1", "ca",
            notSigned);
        row("another name, verify-ca", Server::OtherName, TlsMode::VerifyCa, "127.0.0.1", "ca", "TLS");
        row("another name, verify-identity", Server::OtherName, TlsMode::VerifyIdentity, "127.0.0.1", "ca",
            "The server has a certificate that names another host.");
        row("no plain sessions, off", Server::SecureOnly, TlsMode::Off, "127.0.0.1", "",
            "The server refused the connection.");
        row("no plain sessions, preferred", Server::SecureOnly, TlsMode::Preferred, "127.0.0.1", "", "TLS");
        row("client certificate required and shown", Server::ClientCert, TlsMode::VerifyIdentity, "localhost",
            "ca client", "TLS");
        row("client certificate of another authority", Server::ClientCert, TlsMode::VerifyIdentity, "localhost",
            "ca foreign", "The server refused the workstation's certificate.");
        row("client certificate required, none shown", Server::ClientCert, TlsMode::VerifyIdentity, "localhost", "ca",
            "The server refused the connection.");
        row("plain server, off", Server::Plain, TlsMode::Off, "127.0.0.1", "", "plain");
        row("plain server, preferred", Server::Plain, TlsMode::Preferred, "127.0.0.1", "", "plain");
        row("plain server, required", Server::Plain, TlsMode::Required, "127.0.0.1", "", noOffer);
        row("plain server, verify-ca", Server::Plain, TlsMode::VerifyCa, "127.0.0.1", "ca", noOffer);
        row("plain server, verify-identity", Server::Plain, TlsMode::VerifyIdentity, "127.0.0.1", "ca", noOffer);
    }
    void everyModeAgainstEachServer()
    {
        QFETCH(int, server);
        QFETCH(TlsMode, mode);
        QFETCH(QString, host);
        QFETCH(QString, files);
        QFETCH(QString, outcome);
        QVERIFY(serve(Server(server)));

        std::unique_ptr<FaultProxy> proxy;
        int port = TestDb::port();
        if (Server(server) == Server::Stripped) {
            proxy = std::make_unique<FaultProxy>(TestDb::port());
            port = proxy->port();
        }
        TlsSettings tls;
        tls.mode = mode;
        if (files.contains("ca"))
            tls.ca = ServerControl::authorityFile("ca");
        for (const QString &shown : {QStringLiteral("client"), QStringLiteral("foreign")})
            if (files.contains(shown)) {
                tls.cert = ServerControl::authorityFile(shown);
                tls.key = tls.cert.chopped(4) + ".key";
            }
        DbConnection db("tls");
        db.setWaitBounds(shortBounds());
        db.setTls(tls);
        try {
            db.open(DbConnection::connectionString(host, QString::number(port)));
        } catch (const DbError &e) {
            QVERIFY2(outcome != "TLS" && outcome != "plain", qPrintable(e.note() + " | " + e.serverText()));
            // The program's words, the library's own after them in brackets
            // where it said more.
            QVERIFY2(e.note() == outcome || e.note().startsWith(outcome.chopped(1) + " ("), qPrintable(e.note()));
            QVERIFY(!e.serverText().contains("PASSWORD"));
            return;
        }
        QVERIFY2(outcome == "TLS" || outcome == "plain", qPrintable("connected: " + db.serverInUse()));
        // On the server: the session itself says how it travels.
        QSqlQuery q = db.query("show session status like 'Ssl_version'");
        QVERIFY(q.next());
        const QString protocol = q.value(1).toString();
        QCOMPARE(protocol.startsWith("TLSv1."), outcome == "TLS");
        QVERIFY2(db.serverInUse().endsWith(outcome == "TLS" ? ", " + protocol + ")" : QString(", not encrypted)")),
                 qPrintable(db.serverInUse()));
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "test_tls.moc"
