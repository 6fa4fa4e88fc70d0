#include "faultkit/ServerControl.h"
#include "faultkit/TlsRelay.h"
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TlsRelay::Attack)

// Every encryption mode against what someone on the office network does to
// a connection, through relays that keep all they can read in the clear:
// a whole generate run as a clerk starts it, its exit code and words, what
// the relay read, and the slips unchanged where the connection is refused.
class TestCliTlsAttacks : public QObject
{
    Q_OBJECT

    static QString setChecksum()
    {
        return TestDb::scalar("select concat(count(*),':',coalesce(sum(crc32(concat_ws('|',slip_id,agent_code,slno,"
                              "created_time))),0)) from circ_slip where unit_code='KTM' and product_code='DLY'")
            .toString();
    }

    static QStringList generate()
    {
        return {"generate", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50",
                "--margin", "10"};
    }

    // "sha256:AB:CD:..." of one of the test certificates.
    static QString pinOf(const QString &certificate)
    {
        QProcess openssl;
        openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in",
                                  ServerControl::authorityFile(certificate)});
        openssl.waitForFinished();
        const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
        return "sha256:" + line.section(u'=', 1);
    }

    enum class Peer { Server, Relay };

private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::resetWith({"base.sql", "ui_slips.sql"}));
        QVERIFY(ServerControl::presentCertificate("server"));
    }
    void cleanupTestCase() { QVERIFY(ServerControl::presentCertificate("server")); }

    void modeAgainstAttack_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<TlsRelay::Attack>("attack");
        QTest::addColumn<QString>("certificate"); // the relay's own, where it shows one
        QTest::addColumn<QString>("outcome");     // "TLS", "plain", or the reason the server is refused
        QTest::addColumn<bool>("relayReads");     // the relay reads the session (a mode that does not guard)

        using A = TlsRelay::Attack;
        const QString ca = ServerControl::authorityFile("ca");
        const QStringList off{"--tls", "off"};
        const QStringList preferred{"--tls", "preferred"};
        const QStringList required{"--tls", "required"};
        const QStringList verifyCa{"--tls", "verify-ca", "--tls-ca", ca};
        const QStringList verifyIdentity{"--tls", "verify-identity", "--tls-ca", ca};
        const QString noOffer = "The server offers no encryption.";
        const QString notSigned = "The server has a certificate that is not signed by the configured authority.";
        const auto row = [](const QString &name, const QStringList &options, A attack, const QString &certificate,
                            const QString &outcome, bool reads) {
            QTest::newRow(qPrintable(name)) << options << attack << certificate << outcome << reads;
        };
        const QList<std::pair<QString, QStringList>> encrypting{
            {"required", required}, {"verify-ca", verifyCa}, {"verify-identity", verifyIdentity}};

        // Someone listening reads only what goes plain.
        row("listen, off", off, A::Listen, {}, "plain", true);
        row("listen, preferred", preferred, A::Listen, {}, "TLS", false);
        for (const auto &[mode, options] : encrypting)
            row("listen, " + mode, options, A::Listen, {}, "TLS", false);

        // The offer taken out, or taken out towards the program while the
        // relay speaks TLS to the server (the server then reads TLSv1.3 for
        // a link that is plain at this end), or that and the session kept:
        // refused before the login under every mode that asks for
        // encryption, and said to be plain under the others.
        for (const A attack : {A::Strip, A::Upgrade, A::Steal}) {
            const QString name = attack == A::Strip ? "strip" : attack == A::Upgrade ? "upgrade" : "steal";
            row(name + ", off", off, attack, {}, "plain", true);
            row(name + ", preferred", preferred, attack, {}, "plain", true);
            for (const auto &[mode, options] : encrypting)
                row(name + ", " + mode, options, attack, {}, noOffer, false);
        }

        // A man in the middle with a certificate of his own.
        const struct
        {
            QString name, certificate, verifyCaOutcome, verifyIdentityOutcome;
        } impostors[] = {
            {"another authority's certificate", "foreign", notSigned, notSigned},
            {"a self-signed certificate", "selfsigned", notSigned, notSigned},
            {"a certificate for another name", "othername", "TLS",
             "The server has a certificate that names another host."},
            {"an expired certificate", "expired", "The server has a certificate that has expired.",
             "The server has a certificate that has expired."},
            {"a workstation's certificate", "client", "The server has a certificate that is not made for a server.",
             "The server has a certificate that is not made for a server."},
        };
        for (const auto &i : impostors) {
            row("man in the middle with " + i.name + ", preferred", preferred, A::Impersonate, i.certificate, "TLS",
                true);
            row("man in the middle with " + i.name + ", required", required, A::Impersonate, i.certificate, "TLS",
                true);
            row("man in the middle with " + i.name + ", verify-ca", verifyCa, A::Impersonate, i.certificate,
                i.verifyCaOutcome, i.verifyCaOutcome == "TLS");
            row("man in the middle with " + i.name + ", verify-identity", verifyIdentity, A::Impersonate,
                i.certificate, i.verifyIdentityOutcome, false);
        }

        // Pinned: only the certificate with that fingerprint passes,
        // whoever signed it.
        const QString serverPin = pinOf("server");
        const QString foreignPin = pinOf("foreign");
        row("pinned, the server's own certificate", {"--tls-pin", serverPin}, A::Listen, {}, "TLS", false);
        row("pinned without colons, in small letters", {"--tls-pin", "sha256:" + serverPin.mid(7).toLower().remove(u':')}, A::Listen,
            {}, "TLS", false);
        row("pinned, verify-identity too", verifyIdentity + QStringList{"--tls-pin", serverPin}, A::Listen, {}, "TLS",
            false);
        row("pinned, a certificate rolled in beside it", {"--tls-pin", foreignPin, "--tls-pin", serverPin}, A::Listen,
            {}, "TLS", false);
        row("pinned, a changed certificate", {"--tls-pin", serverPin}, A::Impersonate, "foreign",
            "The server has a certificate with the fingerprint " + foreignPin + ", not the one expected ("
                + serverPin + ").",
            false);
        row("pinned, a changed certificate stripped of its offer", {"--tls-pin", serverPin}, A::Strip, {}, noOffer,
            false);
    }
    void modeAgainstAttack()
    {
        QFETCH(QStringList, options);
        QFETCH(TlsRelay::Attack, attack);
        QFETCH(QString, certificate);
        QFETCH(QString, outcome);
        QFETCH(bool, relayReads);

        const QString before = setChecksum();
        TlsRelay relay(TestDb::port(), attack, certificate);
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(relay.port()));
        const CliOutcome o = cli.run(generate() + options, "clerk");
        const QByteArray read = relay.clearText();
        const bool refused = outcome != "TLS" && outcome != "plain";

        if (refused) {
            QCOMPARE(o.exitCode, 2);
            QVERIFY2(o.err.contains("\n" + outcome + "\n") || o.err.endsWith("\n" + outcome), qPrintable(o.err));
            QCOMPARE(setChecksum(), before);
        } else {
            QVERIFY2(o.exitCode == 0, qPrintable(o.err));
            const QString travels = outcome == "TLS" ? "TLSv1\\.[23]" : "not encrypted";
            QVERIFY2(o.err.contains(QRegularExpression("^Server: 127\\.0\\.0\\.1:" + QString::number(relay.port())
                                                       + " \\(MariaDB [^,]+, " + travels + "\\)\n")),
                     qPrintable(o.err));
        }
        // What crossed in the clear: the login (the account's name), a
        // statement of the program's or the reply that carries the clerk's
        // stored password; and what the relay's own query got.
        const bool readAny = relay.sawLogin() || read.contains(QByteArray("root\0", 5)) || read.contains("userdetails")
                          || read.contains("versionmaster") || read.contains("clerk");
        QCOMPARE(readAny, relayReads);
        if (attack == TlsRelay::Attack::Steal)
            QCOMPARE(relay.stolen().contains("admin"), relayReads);
        QVERIFY(!o.err.contains("5731"));
    }

    // How a refusal reads when the link breaks or the peer is outdated: in
    // the program's own words, with the library's text inside them, never
    // on a line that begins "Server:".
    void brokenHandshakes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<TlsRelay::Attack>("attack");
        QTest::addColumn<int>("attackFrom"); // connections let through first
        QTest::addColumn<QString>("said");   // a pattern
        const QStringList required{"--tls", "required"};
        QTest::newRow("cut during the handshake") << required << TlsRelay::Attack::CutHandshake << 0
                                                  << "^The server broke off the connection while the encryption was "
                                                     "being set up( \\(.+\\))?\\.$";
        QTest::newRow("cut during the driver's handshake") << required << TlsRelay::Attack::CutHandshake << 1
                                                           << "^The server broke off the connection during the "
                                                              "login\\.$";
        QTest::newRow("TLS 1.1 at most")
            << required << TlsRelay::Attack::OldProtocol << 0
            << "^The server offers only an outdated encryption protocol \\(older than TLS 1\\.2; .+\\)\\.$";
        QTest::newRow("TLS 1.1 at most, the system's authorities")
            << QStringList{"--tls", "verify-identity"} << TlsRelay::Attack::OldProtocol << 0
            << "^The server offers only an outdated encryption protocol \\(older than TLS 1\\.2; .+\\)\\.$";
    }
    void brokenHandshakes()
    {
        QFETCH(QStringList, options);
        QFETCH(TlsRelay::Attack, attack);
        QFETCH(int, attackFrom);
        QFETCH(QString, said);
        TlsRelay relay(TestDb::port(), attack, "server");
        relay.attackFrom(attackFrom);
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(relay.port()));
        const CliOutcome o = cli.run(generate() + options, "clerk");
        QCOMPARE(o.exitCode, 2);
        const QStringList lines = o.err.trimmed().split(u'\n');
        QCOMPARE(lines.value(0), QString("Connecting to the server failed.. Please Try again.. "));
        QVERIFY2(QRegularExpression(said).match(lines.value(1)).hasMatch(), qPrintable(o.err));
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith("Server:"), qPrintable(o.err));
        QVERIFY2(!o.err.contains("next action"), qPrintable(o.err));
    }

    // A self-signed server: `server` prints the fingerprint it saw, and
    // that pin then lets a command through, where a certificate changed
    // since is refused.
    void pinTakenFromTheServerCommand()
    {
        QVERIFY(ServerControl::presentCertificate("selfsigned"));
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(TestDb::port()));
        const CliOutcome shown = cli.run({"server", "--tls", "required"}, QString());
        QCOMPARE(shown.exitCode, 0);
        const QRegularExpressionMatch pin =
            QRegularExpression("\nCertificate: (sha256:[0-9A-F:]{95})\n$").match(shown.out);
        QVERIFY2(pin.hasMatch(), qPrintable(shown.out));
        QCOMPARE(pin.captured(1), pinOf("selfsigned"));

        cli.setSetting("ServerIp", "TlsPin", pin.captured(1));
        const CliOutcome pinned = cli.run(generate(), "clerk");
        QVERIFY2(pinned.exitCode == 0, qPrintable(pinned.err));
        QVERIFY2(pinned.err.contains(", TLSv1."), qPrintable(pinned.err));

        QVERIFY(ServerControl::presentCertificate("server"));
        const CliOutcome changed = cli.run(generate(), "clerk");
        QCOMPARE(changed.exitCode, 2);
        QVERIFY2(changed.err.contains("The server has a certificate with the fingerprint " + pinOf("server")
                                      + ", not the one expected (" + pin.captured(1) + ")."),
                 qPrintable(changed.err));
    }
};

QTEST_GUILESS_MAIN(TestCliTlsAttacks)
#include "test_cli_tls_attacks.moc"
