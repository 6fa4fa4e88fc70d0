/*
 * Runs the command line as its own process against the test database to check how it picks and
 * reaches a server: settings checked before any connection text is made, several servers tried in
 * order, encryption modes and their files, errors after a connection named by step, a lost commit
 * reply, and servers answering as MySQL or an older MariaDB. Most tests run the vehicles
 * subcommand from vehicles() with a CliRunner of their own, so settings written for one test do
 * not reach the next. FaultProxy sits between command and server to strip the TLS offer, stall,
 * cut or lose replies, or imitate another server.
 */
#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Where the command line connects: the settings' values checked before they
// reach a connection text, a list of servers tried in order, and a server
// that answers as MySQL does.
class TestCliServers : public QObject
{
    Q_OBJECT

    static int slips()
    {
        // Counts the KTM DLY slips; equal counts before and after a refused run show that text in
        // a bad setting never ran.
        return TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY'").toInt();
    }

    // A loopback port nothing listens on.
    static int closedPort()
    {
        // A socket bound to port 0 gets a free port from the system; getsockname reads which one,
        // and since listen is never called, closing the socket leaves nothing listening on it.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(fd);
        // sin_port is in network byte order, hence ntohs.
        return ntohs(a.sin_port);
    }

    // The vehicles subcommand for KTM DLY; on success its output starts with V01 and a tab, as the
    // encryption tests check.
    static QStringList vehicles() { return {"vehicles", "--user", "clerk", "--unit", "KTM", "--product", "DLY"}; }

private slots:
    void initTestCase()
    {
        // The script's rows plus one added slip for KTM DLY, so slips() starts above zero.
        QVERIFY(TestDb::resetWith({"base.sql", "ui_slips.sql"}));
        TestDb::exec("insert into circ_slip (unit_code,product_code,agent_code,slno) values ('KTM','DLY','A1',1)");
    }

    // A value that is no address or port is refused before anything is
    // connected, naming the setting and its file; nothing of it runs.
    void badSettingsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("said");
        // Each message goes on with the value in quotes and a period.
        const QString address = "is not a host name or an IP address: ";
        const QString port = "is not a port number from 1 to 65535: ";
        // A semicolon and a keyword that would add a statement to the connection text; the slips()
        // check afterwards shows the delete never ran.
        QTest::newRow("address with keywords")
            << "ServerIP" << "localhost;INITSTMT=delete from circulation1213.circ_slip"
            << address + "\"localhost;INITSTMT=delete from circulation1213.circ_slip\".";
        // The control byte is written back escaped, as \x01, in the message.
        QTest::newRow("address with a control byte") << "ServerIP" << QString("local\x01host")
                                                    << address + "\"local\\x01host\".";
        // Ports 0 and 70000 fall outside 1 to 65535, and a word is no number at all.
        QTest::newRow("port 0") << "ServerPort" << "0" << port + "\"0\".";
        QTest::newRow("port 70000") << "ServerPort" << "70000" << port + "\"70000\".";
        QTest::newRow("port in words") << "ServerPort" << "three" << port + "\"three\".";
        // One list entry carrying a keyword makes the whole Servers list refused.
        QTest::newRow("server list with keywords")
            << "Servers" << "127.0.0.1:3306,db2;OPTION=0" << "is not a list of servers";
    }
    void badSettingsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, said);
        // A runner for each row, so the bad setting leaves with it.
        CliRunner cli;
        QVERIFY(cli.isValid());
        // The setting is written under section ServerIp, which the message names along with the
        // file.
        cli.setSetting("ServerIp", key, value);
        const int before = slips();
        const CliOutcome o = cli.run(vehicles(), "clerk");
        QCOMPARE(o.exitCode, 1);
        // A refused setting gives exit 1 and nothing on standard output.
        QCOMPARE(o.out, QString());
        // The settings file sits under the runner's config home; the message must give its full
        // path.
        const QString file = QDir(cli.configHome().path()).filePath("Orvanta/Orvanta.ini");
        QVERIFY2(o.err.startsWith("The setting " + key + " in section ServerIp of " + file + " "), qPrintable(o.err));
        QVERIFY2(o.err.contains(said), qPrintable(o.err));
        QCOMPARE(slips(), before);
    }

    // The settings file as an administrator writes it, the README's way
    // included: a list without quotes is still a list of servers, and a list
    // where one value belongs is refused, naming the setting.
    void settingsAsWritten_data()
    {
        QTest::addColumn<QString>("lines"); // {port}: the server's, {closed}: one nothing listens on
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on standard error
        const QString server = "Server: 127.0.0.1:{port} (MariaDB ";
        // Unquoted, the comma list is still read as two servers: nothing listens on the first, so
        // the command goes on to the second and names it with its port.
        QTest::newRow("servers as the README writes them")
            << "ServerIP=127.0.0.1\nServerPort={closed}\nServers=127.0.0.1:{closed},127.0.0.1:{port}\n" << 0 << server;
        // In quotes, with a blank after the comma, the same two servers are read.
        QTest::newRow("servers in quotes")
            << "ServerIP=127.0.0.1\nServerPort={closed}\nServers=\"127.0.0.1:{closed}, 127.0.0.1:{port}\"\n" << 0
            << server;
        // ServerIP takes one address; a comma list there is refused, pointing to Servers.
        QTest::newRow("a list of addresses")
            << "ServerIP=127.0.0.1,localhost\nServerPort={port}\n" << 1
            << "The setting ServerIP in section ServerIp of {file} is not one host name or IP address (further "
               "servers go under Servers): \"127.0.0.1,localhost\".";
        // A list in ServerPort fails the same range check as any value that is no port.
        QTest::newRow("a list of ports") << "ServerIP=127.0.0.1\nServerPort=5000,5001\n" << 1
                                         << "The setting ServerPort in section ServerIp of {file} is not a port "
                                            "number from 1 to 65535: \"5000,5001\".";
    }
    void settingsAsWritten()
    {
        QFETCH(QString, lines);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        CliRunner cli;
        const QString file = QDir(cli.configHome().path()).filePath("Orvanta/Orvanta.ini");
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The closed port is taken once so {closed} gives the same number in the written lines and
        // in the expected message.
        const int closed = closedPort();
        // Each placeholder is replaced wherever it occurs; {file} becomes the settings file's full
        // path.
        const auto filled = [&](QString text) {
            return text.replace("{port}", QString::number(TestDb::port()))
                .replace("{closed}", QString::number(closed))
                .replace("{closed}", QString::number(closedPort()))
                .replace("{file}", file);
        };
        // The whole file is written fresh: the section header, then the row's lines.
        ini.write(("[ServerIp]\n" + filled(lines)).toUtf8());
        ini.close();
        const CliOutcome o = cli.run(vehicles(), "clerk");
        QCOMPARE(o.exitCode, exitCode);
        // The expected text, with its placeholders filled, must appear in standard error.
        QVERIFY2(o.err.contains(filled(said)), qPrintable(o.err));
    }

    // The stored address is used as the system reads it: only the exact
    // text "127.0.0.1" logs in with the local account; with a blank before
    // or after it, or any other name, the remote account is used. Nothing
    // but what could change the connection text is refused.
    void storedAddressAsTheSystemReadsIt_data()
    {
        QTest::addColumn<QString>("address"); // as the file holds it
        QTest::addColumn<int>("exitCode");    // with the remote account locked
        QTest::addColumn<QStringList>("said");
        // Both parts must appear in standard error, the first as a line of its own.
        const QStringList locked{"\nThe server refused the connection.\n", "this account is locked"};
        // The exact address logs in with the local account, which stays unlocked, so the run
        // succeeds.
        QTest::newRow("exactly 127.0.0.1") << "127.0.0.1" << 0 << QStringList();
        // The quotes keep the blank in the value as read, so the address no longer matches exactly
        // and the locked remote account is tried.
        QTest::newRow("a blank after it") << "\"127.0.0.1 \"" << 2 << locked;
        QTest::newRow("a blank before it") << "\" 127.0.0.1\"" << 2 << locked;
        // localhost is a name, not the exact address, so the remote account is used and refused.
        QTest::newRow("a host name") << "localhost" << 2 << locked;
        // An underscore passes the check, since it cannot change the connection text; the name
        // simply does not resolve, and the error names it.
        QTest::newRow("a host name with an underscore")
            << "db_1" << 2 << QStringList{"\nThe server cannot be reached.\n", "db_1"};
    }
    void storedAddressAsTheSystemReadsIt()
    {
        QFETCH(QString, address);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        CliRunner cli;
        QFile ini(QDir(cli.configHome().path()).filePath("Orvanta/Orvanta.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The address is written as the row gives it, quotes included.
        ini.write(QStringLiteral("[ServerIp]\nServerIP=%1\nServerPort=%2\n").arg(address).arg(TestDb::port()).toUtf8());
        ini.close();
        // The account is locked at each host it is defined for, so any login through it fails;
        // only a run that uses the local account, which the exact address selects, can succeed.
        TestDb::exec("alter user 'lomarind'@'localhost', 'lomarind'@'127.0.0.1', 'lomarind'@'%' account lock");
        const CliOutcome o = cli.run(vehicles(), "clerk");
        // Unlocked before the checks, so a failing check does not leave the account locked for
        // later tests.
        TestDb::exec("alter user 'lomarind'@'localhost', 'lomarind'@'127.0.0.1', 'lomarind'@'%' account unlock");
        QCOMPARE(o.exitCode, exitCode);
        for (const QString &part : said)
            QVERIFY2(o.err.contains(part), qPrintable(o.err));
    }

    // A server that answered and then failed is not said to be out of
    // reach: the words name what the program was doing.
    void failureAfterConnectNamesTheStep_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("said");
        // CutReply breaks the connection at the version check, so the message says the connection
        // was lost during that step.
        QTest::newRow("version check cut, twice")
            << int(FaultProxy::Fault::CutReply)
            << "Connecting to the server failed.. Please Try again.. \nThe connection to the server was lost "
               "(checking the program's version).\nThe driver said: ";
        // LoseReply leaves the version check unanswered until the 2 s statement bound set below
        // runs out.
        QTest::newRow("version check never answered")
            << int(FaultProxy::Fault::LoseReply)
            << "Connecting to the server failed.. Please Try again.. \nThe server did not answer within 2 s "
               "(checking the program's version).\nThe driver said: ";
    }
    void failureAfterConnectNamesTheStep()
    {
        QFETCH(int, fault);
        QFETCH(QString, said);
        FaultProxy server(TestDb::port());
        // The first try and the one on a new connection.
        for (int i = 0; i < 2; ++i)
            server.inject(FaultProxy::Fault(fault), "versionmaster", FaultProxy::At::Execute, 0, 30);
        CliRunner cli;
        // ServerPort points the command at the proxy instead of the server.
        cli.setSetting("ServerIp", "ServerPort", QString::number(server.port()));
        cli.setSetting("Timeouts", "StatementSeconds", "2");
        const CliOutcome o = cli.run(vehicles(), "clerk");
        QCOMPARE(o.exitCode, 2);
        // The proxy takes the server's offer of TLS out: the session went
        // plain under the default mode, and says so first.
        const QString plain = QStringLiteral("Server: 127.0.0.1:%1 (MariaDB ").arg(server.port());
        // The first line of standard error names the proxy's port and a session without
        // encryption.
        QVERIFY2(o.err.startsWith(plain) && o.err.section(u'\n', 0, 0).endsWith(", not encrypted)"), qPrintable(o.err));
        // From the second line on: the retry message, what went wrong and during which step, then
        // the driver's words.
        QVERIFY2(o.err.section(u'\n', 1).startsWith(said), qPrintable(o.err));
        // The error must not call the server out of reach, since it had answered.
        QVERIFY2(!o.err.contains("cannot be reached"), qPrintable(o.err));
    }

    // The encryption as the command line chooses it: what it says of the
    // connection, a server refused for the mode (and, with several, passed
    // over and named), and options and settings refused before anything is
    // connected.
    void encryption_data()
    {
        QTest::addColumn<QString>("settings"); // lines of section ServerIp beside the address and port
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("stripped"); // through a proxy that takes the TLS offer out of the greeting
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on standard error; {port} the server's, {proxy}, {ca}, {file}
        // The certificate authority's file from ServerControl, used by the rows that check the
        // server's certificate.
        const QString ca = ServerControl::authorityFile("ca");
        const QString viaServer = "Server: 127.0.0.1:{port} (MariaDB ";
        // A "*" in the expected text stands for the server's version; every direct encrypted
        // connection here reports TLSv1.3.
        QTest::newRow("verify-identity by option") << QString() << QStringList{"--tls", "verify-identity", "--tls-ca", ca}
                                                   << false << 0 << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)";
        QTest::newRow("verify-identity by the settings")
            << "Tls=verify-identity\nTlsCa={ca}\n" << QStringList() << false << 0
            << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)";
        // --tls on the command line wins over Tls=off in the settings.
        QTest::newRow("the option over the setting") << "Tls=off\n" << QStringList{"--tls", "required"} << false << 0
                                                     << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)";
        // preferred goes on without encryption when the offer is missing, and the line names the
        // proxy's port.
        QTest::newRow("preferred, the offer taken out") << QString() << QStringList{"--tls", "preferred"} << true << 0
                                                        << "Server: 127.0.0.1:{proxy} (MariaDB *, not encrypted)";
        // required refuses a server that offers no encryption, with exit 2.
        QTest::newRow("required, the offer taken out")
            << QString() << QStringList{"--tls", "required"} << true << 2
            << "Connecting to the server failed.. Please Try again.. \nThe server offers no encryption.\n";
        // With a list, a server without the offer is passed over and named before the command goes
        // on to the next.
        QTest::newRow("verify-identity, the first server's offer taken out")
            << QString() << QStringList{"--tls", "verify-identity", "--tls-ca", ca, "--server", "127.0.0.1:{proxy},127.0.0.1:{port}"}
            << true << 0
            << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)\n127.0.0.1:{proxy} offers no encryption; going on with "
               "127.0.0.1:{port}.";
        // A server that cannot be reached and one without encryption are both named, in order, on
        // one line.
        QTest::newRow("every server passed over is named")
            << QString()
            << QStringList{"--tls", "required", "--server", "127.0.0.1:{closed},127.0.0.1:{proxy},127.0.0.1:{port}"}
            << true << 0
            << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)\n127.0.0.1:{closed} cannot be reached; 127.0.0.1:{proxy} "
               "offers no encryption; going on with 127.0.0.1:{port}.\n";
        QTest::newRow("an unknown mode") << QString() << QStringList{"--tls", "strict"} << false << 1
                                         << "--tls must be one of off, preferred, required, verify-ca, "
                                            "verify-identity.\n";
        QTest::newRow("an authority file that is not there")
            << QString() << QStringList{"--tls", "verify-ca", "--tls-ca", "/nonexistent/ca.pem"} << false << 1
            << "--tls-ca must name a file that can be used: /nonexistent/ca.pem does not exist.\n";
        QTest::newRow("an unknown mode in the settings")
            << "Tls=strict\n" << QStringList() << false << 1
            << "The setting Tls in section ServerIp of {file} is not one of off, preferred, required, verify-ca, "
               "verify-identity: \"strict\".";
        // What the encryption's settings and options ask for together, and
        // files that cannot be what they are named for: refused before
        // anything is connected, naming the setting or option and the file.
        QTest::newRow("an authority without a mode means verify-ca")
            << "TlsCa={ca}\n" << QStringList() << false << 0 << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)";
        QTest::newRow("an authority option without a mode means verify-ca")
            << QString() << QStringList{"--tls-ca", ca} << false << 0 << "Server: 127.0.0.1:{port} (MariaDB *, TLSv1.3)";
        // That implied verify-ca also refuses the stripped server, with exit 2.
        QTest::newRow("an authority without a mode, the offer taken out")
            << "TlsCa={ca}\n" << QStringList() << true << 2 << "\nThe server offers no encryption.\n";
        // An authority with a mode that checks no certificate is a conflict, refused with exit 1
        // before anything is connected.
        QTest::newRow("an authority with required")
            << "Tls=required\nTlsCa={ca}\n" << QStringList() << false << 1
            << "The setting TlsCa in section ServerIp of {file} names an authority to check the server's certificate "
               "by, but the setting Tls in section ServerIp of {file} is required, which checks no certificate: make "
               "it verify-ca or verify-identity, or leave the authority out.\n";
        QTest::newRow("an authority option with the setting off")
            << "Tls=off\n" << QStringList{"--tls-ca", ca} << false << 1
            << "--tls-ca names an authority to check the server's certificate by, but the setting Tls in section "
               "ServerIp of {file} is off, which checks no certificate";
        QTest::newRow("an authority with preferred, both options")
            << QString() << QStringList{"--tls", "preferred", "--tls-ca", ca} << false << 1
            << "--tls-ca names an authority to check the server's certificate by, but --tls is preferred";
        QTest::newRow("verify-ca without an authority")
            << "Tls=verify-ca\n" << QStringList() << false << 1
            << "The setting Tls in section ServerIp of {file} is verify-ca, which needs the authority that signed the "
               "server's certificate (TlsCa, or --tls-ca on the command line).\n";
        // A pin needs a mode that always encrypts, which preferred does not; the value after
        // sha256: is 64 characters long.
        QTest::newRow("a pin with preferred")
            << "Tls=preferred\nTlsPin=sha256:" + QString(64, u'A') + "\n" << QStringList() << false << 1
            << "The setting TlsPin in section ServerIp of {file} pins the server's certificate, but the setting Tls "
               "in section ServerIp of {file} is preferred, which does not always encrypt";
        // Only SHA-256 fingerprints are taken as pins.
        QTest::newRow("a pin that is no fingerprint")
            << QString() << QStringList{"--tls-pin", "sha1:AB:CD"} << false << 1 << "--tls-pin must be a certificate's "
                                                                                 "SHA-256 fingerprint";
        QTest::newRow("a pin in the settings that is no fingerprint")
            << "TlsPin=AB:CD\n" << QStringList() << false << 1
            << "The setting TlsPin in section ServerIp of {file} is not a certificate's SHA-256 fingerprint";
        // An empty Tls is refused, not taken as unset.
        QTest::newRow("Tls with nothing after it")
            << "Tls=\n" << QStringList() << false << 1
            << "The setting Tls in section ServerIp of {file} is not one of off, preferred, required, verify-ca, "
               "verify-identity: \"\".";
        QTest::newRow("--tls with nothing")
            << QString() << QStringList{"--tls", ""} << false << 1
            << "--tls must be one of off, preferred, required, verify-ca, verify-identity.\n";
        // The file starts with a certificate header but holds no certificate.
        QTest::newRow("an authority file of garbage")
            << QString() << QStringList{"--tls-ca", "{garbage}"} << false << 1
            << "--tls-ca must name a file that can be used: {garbage} holds no certificate in PEM.\n";
        // {key} is the client's key file, which holds no certificate.
        QTest::newRow("an authority file that holds a key")
            << "TlsCa={key}\n" << QStringList() << false << 1
            << "The setting TlsCa in section ServerIp of {file} is not a file that can be used (it holds no "
               "certificate in PEM)";
        QTest::newRow("an empty certificate file")
            << QString() << QStringList{"--tls-cert", "{empty}", "--tls-key", "{key}"} << false << 1
            << "--tls-cert must name a file that can be used: {empty} holds no certificate in PEM.\n";
        QTest::newRow("a certificate as the key")
            << QString() << QStringList{"--tls-cert", "{client}", "--tls-key", "{client}"} << false << 1
            << "--tls-key must name a file that can be used: {client} holds no private key in PEM that can be read "
               "without a passphrase.\n";
        // A key from another certificate does not match the client certificate.
        QTest::newRow("a key that is not the certificate's")
            << QString() << QStringList{"--tls-cert", "{client}", "--tls-key", "{otherkey}"} << false << 1
            << "The key {otherkey} (--tls-key) is not the key of the client certificate {client} (--tls-cert).\n";
        QTest::newRow("a certificate without its key")
            << "TlsCert={client}\n" << QStringList() << false << 1
            << "The setting TlsCert in section ServerIp of {file} names a client certificate without its key";
        QTest::newRow("a key without its certificate")
            << QString() << QStringList{"--tls-key", "{key}"} << false << 1
            << "--tls-key names a key without its client certificate";
        // The message prints the path with its trailing blank, hence two blanks before "begins".
        QTest::newRow("an authority path with a blank at its end")
            << QString() << QStringList{"--tls-ca", ca + " "} << false << 1
            << "--tls-ca must name a file that can be used: " + ca + "  begins or ends with a blank.\n";
        QTest::newRow("an authority setting with a blank at its start")
            << "TlsCa=\" {ca}\"\n" << QStringList() << false << 1
            << "The setting TlsCa in section ServerIp of {file} is not a file that can be used (it begins or ends "
               "with a blank)";
        // A relative name that does not exist is refused and quoted as written.
        QTest::newRow("an authority in the settings that is not there")
            << "Tls=verify-ca\nTlsCa=missing.pem\n" << QStringList() << false << 1
            << "The setting TlsCa in section ServerIp of {file} is not a file that can be used (it does not exist): "
               "\"missing.pem\".";
    }
    void encryption()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, options);
        QFETCH(bool, stripped);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // A proxy is started for every row; it is used only when a row strips the offer or names
        // its port.
        FaultProxy proxy(TestDb::port());
        CliRunner cli;
        const QString file = QDir(cli.configHome().path()).filePath("Orvanta/Orvanta.ini");
        // Files that are not what they are named for.
        const QString garbage = QDir(cli.configHome().path()).filePath("garbage.pem");
        const QString empty = QDir(cli.configHome().path()).filePath("empty.pem");
        QFile g(garbage);
        QVERIFY(g.open(QIODevice::WriteOnly) && g.write("-----BEGIN CERTIFICATE-----\nnot one\n") > 0);
        g.close();
        QFile e(empty);
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.close();
        const QString client = ServerControl::authorityFile("client");
        const int closed = closedPort();
        const auto filled = [&](QString text) {
            return text.replace("{port}", QString::number(TestDb::port()))
                .replace("{closed}", QString::number(closed))
                .replace("{proxy}", QString::number(proxy.port()))
                .replace("{ca}", ServerControl::authorityFile("ca"))
                .replace("{garbage}", garbage)
                .replace("{empty}", empty)
                .replace("{client}", client)
                .replace("{key}", client.chopped(4) + ".key")
                .replace("{otherkey}", ServerControl::authorityFile("foreign").chopped(4) + ".key")
                .replace("{file}", file);
        };
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Rows that strip the offer point ServerPort at the proxy, the others at the server; the
        // row's own settings follow.
        ini.write(QStringLiteral("[ServerIp]\nServerIP=127.0.0.1\nServerPort=%1\n%2")
                      .arg(stripped ? proxy.port() : TestDb::port())
                      .arg(filled(settings))
                      .toUtf8());
        ini.close();
        // The options get the same placeholders filled in as the settings.
        for (QString &o : options)
            o = filled(o);
        const CliOutcome o = cli.run(vehicles() + options, "clerk");
        QCOMPARE(o.exitCode, exitCode);
        // "*" stands for the server's version.
        const QRegularExpression expected(QRegularExpression::escape(filled(said)).replace("\\*", "[^,]*"));
        QVERIFY2(o.err.contains(expected), qPrintable(o.err));
        // Standard error never carries the text PASSWORD.
        QVERIFY(!o.err.contains("PASSWORD"));
        // A successful run lists vehicle V01 first; a refused or failed one writes nothing to
        // standard output.
        if (exitCode == 0)
            QVERIFY2(o.out.startsWith("V01\t"), qPrintable(o.out));
        else
            QCOMPARE(o.out, QString());
    }

    // An authority behind a folder the user may not enter is said to be
    // unreadable, not missing (run as an account that is not root).
    void authorityBehindAClosedFolder()
    {
        QTemporaryDir closed;
        QVERIFY(QFile::copy(ServerControl::authorityFile("ca"), closed.filePath("ca.pem")));
        // The folder gets mode 0700, so only its owner can enter it.
        QVERIFY(QFile::setPermissions(closed.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner));
        CliRunner cli;
        QProcess p;
        cli.setUp(p, "clerk");
        // setpriv runs the command as nobody, with no supplementary groups, so the file inside
        // cannot be reached; the message must call it unreadable, with exit 1.
        p.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", CliRunner::program(), "vehicles",
                            "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--tls-ca",
                            closed.filePath("ca.pem")});
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.endsWith("--tls-ca must name a file that can be used: " + closed.filePath("ca.pem")
                              + " cannot be read.\n"),
                 qPrintable(err));
    }

    // orvanta-slips server: which server and how the connection travels, on
    // standard output, without a login.
    void serverCommand_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("stripped");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a pattern; {port} the server's, {proxy} the proxy's
        QTest::addColumn<QString>("err");
        // The certificate line must hold 32 colon-separated pairs of hex digits, the length of a
        // SHA-256 fingerprint.
        QTest::newRow("verified") << QStringList{"--tls", "verify-identity", "--tls-ca", ServerControl::authorityFile("ca")}
                                  << false << 0
                                  << "^Server: 127\\.0\\.0\\.1:{port} \\(MariaDB [0-9.]+, TLSv1\\.3\\)\nCertificate: "
                                     "sha256:([0-9A-F]{2}:){31}[0-9A-F]{2}\n$"
                                  << QString();
        // By default a server without the offer is used unencrypted, and only the server line is
        // printed.
        QTest::newRow("the default, the offer taken out")
            << QStringList() << true << 0 << "^Server: 127\\.0\\.0\\.1:{proxy} \\(MariaDB [0-9.]+, not encrypted\\)\n$"
            << QString();
        // required fails with exit 2 and leaves standard output empty.
        QTest::newRow("required, the offer taken out")
            << QStringList{"--tls", "required"} << true << 2 << "^$"
            << "Connecting to the server failed.. Please Try again.. \nThe server offers no encryption.\n";
    }
    void serverCommand()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, stripped);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        FaultProxy proxy(TestDb::port());
        CliRunner cli;
        // Rows that strip the offer point ServerPort at the proxy.
        cli.setSetting("ServerIp", "ServerPort", QString::number(stripped ? proxy.port() : TestDb::port()));
        // No password: none is asked.
        const CliOutcome o = cli.run(QStringList{"server"} + options, QString());
        QCOMPARE(o.exitCode, exitCode);
        // The placeholders become the ports, and the text is then matched as a regular expression.
        out.replace("{port}", QString::number(TestDb::port())).replace("{proxy}", QString::number(proxy.port()));
        QVERIFY2(o.out.contains(QRegularExpression(out)), qPrintable(o.out + o.err));
        // Standard error is compared whole, blanks at both ends aside.
        QCOMPARE(o.err.trimmed(), err.trimmed());
    }

    // The servers are tried in order: one that is down or frozen is passed
    // over within its share of the connect bound, and the command says
    // which server it is on.
    void serverListTriedInOrder_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::newRow("first server down") << false;
        QTest::newRow("first server frozen") << true;
    }
    void serverListTriedInOrder()
    {
        QFETCH(bool, frozen);
        CliRunner cli;
        // The connect bound is 6 s for the whole list.
        cli.setSetting("Timeouts", "ConnectSeconds", "6");
        // Nothing listens on this port, so a connection there is refused at once.
        const int downPort = closedPort();
        FaultProxy frozenServer(TestDb::port());
        // The silent proxy accepts a connection and then answers nothing, so that server is left
        // only when its share of the bound runs out.
        frozenServer.setMode(FaultProxy::Mode::Silent);
        const QString first = "127.0.0.1:" + QString::number(frozen ? frozenServer.port() : downPort);
        const QString second = "127.0.0.1:" + QString::number(TestDb::port());
        QElapsedTimer clock;
        clock.start();
        // --server lists the bad server first and the real one second.
        const CliOutcome o = cli.run(vehicles() + QStringList{"--server", first + "," + second}, "clerk");
        QCOMPARE(o.exitCode, 0);
        QVERIFY2(o.out.startsWith("V01\t"), qPrintable(o.out));
        // The server line names the second server, the one actually used.
        QVERIFY2(o.err.contains("Server: " + second + " (MariaDB "), qPrintable(o.err));
        // Both cases end within the 6 s bound plus 3 s of slack.
        QVERIFY2(clock.elapsed() < 6000 + 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A COMMIT whose reply is lost but which was carried out: completed,
    // and the command says how it knows.
    void lostButSavedCommitSaysSo()
    {
        FaultProxy server(TestDb::port());
        // The proxy drops the reply to a statement matching ^commit, so the command does not learn
        // the outcome from the commit itself.
        server.loseReply("^commit");
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(server.port()));
        // The lost reply is given up on after 3 s.
        cli.setSetting("Timeouts", "StatementSeconds", "3");
        const CliOutcome o = cli.run({"generate", "--user", "clerk", "--unit", "KTM", "--product", "DLY",
                                      "--max-copies", "50", "--margin", "10"},
                                     "clerk");
        // Exit 0 and the completion message: the command asked the server, found the slips saved,
        // and says so on standard error.
        QCOMPARE(o.exitCode, 0);
        QVERIFY2(o.out.startsWith("Slip generation completed !"), qPrintable(o.out));
        QVERIFY2(o.err.contains("The reply to saving the slips was lost; the server was asked and holds the new "
                                "slips."),
                 qPrintable(o.err));
    }

    // A server that answers as MySQL, or an older MariaDB: the session
    // setting it does not know is left out and named once; login, a run with
    // exact rows and a print go through.
    void otherServers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("notice"); // on standard error, once; empty: none
        // Rows with MySQL versions expect no notice.
        QTest::newRow("MySQL 8.0") << "8.0.36" << QString();
        QTest::newRow("MySQL 5.7") << "5.7.44" << QString();
        // An older MariaDB lacks max_statement_time; the notice names the server and the 120 s
        // after which the program closes the connection itself.
        QTest::newRow("MariaDB without max_statement_time")
            << "10.0.38-MariaDB"
            << "On 127.0.0.1:%1 (MariaDB 10.0.38) the server does not stop a long statement itself "
               "(max_statement_time); the program ends one after 120 s by closing its connection.";
    }
    void otherServers()
    {
        QFETCH(QString, version);
        QFETCH(QString, notice);
        const QStringList generate{"generate", "--user", "clerk", "--unit", "KTM", "--product", "DLY",
                                   "--max-copies", "50", "--margin", "10"};
        // The columns generate sets, ordered by slip number, so the two runs can be compared row
        // by row.
        const QString rowsSql = "select agent_code,agent_current_copies,agent_max_copies,agent_current_bundles,"
                                "agent_max_bundles,slno from circ_slip where unit_code='KTM' and product_code='DLY' "
                                "order by slno";
        // A direct run records the rows generate makes against the real server.
        CliRunner direct;
        QCOMPARE(direct.run(generate, "clerk").exitCode, 0);
        const QList<QStringList> expected = TestDb::rows(rowsSql);
        // All slips are deleted so the run through the proxy must make them again.
        TestDb::exec("delete from circ_slip");

        FaultProxy server(TestDb::port());
        // The proxy presents itself as the row's server and version.
        server.imitateMySql(version);
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(server.port()));
        const CliOutcome gen = cli.run(generate, "clerk");
        QVERIFY2(gen.exitCode == 0, qPrintable(QString::number(gen.exitCode) + u' ' + gen.err + gen.out));
        QVERIFY2(gen.out.startsWith("Slip generation completed !"), qPrintable(gen.out));
        if (notice.isEmpty()) {
            QVERIFY2(!gen.err.contains("does not stop"), qPrintable(gen.err));
        } else {
            // %1 becomes the proxy's port, the address the notice names.
            const QString said = notice.arg(server.port());
            QVERIFY2(gen.err.contains(said), qPrintable(gen.err));
            // The notice appears once, not once per statement.
            QCOMPARE(gen.err.count(said), 1);
        }
        // The rows made through the imitating proxy equal those of the direct run.
        QCOMPARE(TestDb::rows(rowsSql), expected);

        QTemporaryDir out;
        // A print through the same proxy must also succeed.
        const CliOutcome print = cli.run({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout",
                                          "malayalam", "--vehicle", "V01", "--pdf", out.filePath("e.pdf")},
                                         "clerk");
        QVERIFY2(print.exitCode == 0, qPrintable(print.err));
        // The PDF written is not empty.
        QVERIFY(QFileInfo(out.filePath("e.pdf")).size() > 0);
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCliServers)
#include "test_cli_servers.moc"
