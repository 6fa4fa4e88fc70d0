#include "faultkit/FaultProxy.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "db/DbTextRows.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

// Text rows read through the driver's own calls, a block of rows at a time:
// the same texts the plain read (query(), value by value) gives, on either
// kind of connection, and the same errors as any other statement.
class TestDbTextRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestDb::prepare({"base.sql"})); }

    void sameAsThePlainRead_data()
    {
        QTest::addColumn<bool>("ownThread");
        QTest::addColumn<QString>("sql");
        const QString texts = QString::fromUtf8(
            "select t from (select 1 k, 'KTM' t union all select 2, '\xe0\xb4\x95\xe0\xb5\x8b\xe0\xb4\x9f\xe0\xb5\x8d"
            "\xe0\xb4\x9f\xe0\xb4\xaf\xe0\xb4\x82' union all select 3, null union all select 4, '' union all "
            "select 5, 'news \xf0\x9f\x93\xb0 3:ab' union all select 6, repeat('\xe0\xb4\xae',150)) rows_ order by k");
        // More rows than one block holds, so that blocks follow each other.
        const QString many = "select cast(concat(seq, ':', repeat('\u0D2E', seq % 40)) as char(60)) from seq_1_to_5000";
        for (const bool own : {false, true}) {
            const char *where = own ? "own thread" : "caller's thread";
            QTest::addRow("texts, %s", where) << own << texts;
            QTest::addRow("5000 rows, %s", where) << own << many;
            QTest::addRow("no rows, %s", where) << own << "select 'x' from seq_1_to_3 where seq > 3";
        }
    }
    void sameAsThePlainRead()
    {
        QFETCH(bool, ownThread);
        QFETCH(QString, sql);
        DbConnection db("textrows", ownThread ? DbConnection::Threading::OwnThread
                                              : DbConnection::Threading::CallerThread);
        db.open(TestDb::localConnectionString());
        QStringList expected;
        QSqlQuery q = db.query(sql);
        while (q.next())
            expected << q.value(0).toString();
        const std::optional<DbTextRows> rows = readTextRows(db, sql);
        QVERIFY(rows);
        QStringList actual;
        for (qsizetype i = 0; i < rows->size(); ++i)
            actual << QString::fromUtf8(rows->at(i));
        QCOMPARE(actual, expected);
    }

    // The rows are read as UTF-8 whatever character set the account's
    // sessions start with (here the server's init_connect names another):
    // the session's own set-up makes the server send UTF-8.
    void utf8WhateverTheSessionStartsWith_data()
    {
        QTest::addColumn<QString>("initConnect");
        QTest::newRow("the server's default") << QString();
        QTest::newRow("latin1 at every connect") << "SET NAMES latin1";
        QTest::newRow("cp1256 results") << "SET character_set_results=cp1256";
    }
    void utf8WhateverTheSessionStartsWith()
    {
        QFETCH(QString, initConnect);
        const QString sql = QString::fromUtf8("select agent_mal_name from circ_agmaster union all select "
                                              "'\xe0\xb4\x95\xe0\xb5\x8b\xe0\xb4\x9f\xe0\xb5\x8d\xe0\xb4\x9f\xe0\xb4\xaf\xe0\xb4\x82'");
        QStringList expected;
        QSqlQuery root = DbConnection::main().query(sql);
        while (root.next())
            expected << root.value(0).toString();
        QVERIFY(expected.join(QString()).contains(QChar(0x0D15)));

        TestDb::exec("set global init_connect='" + initConnect + "'");
        const auto restore = qScopeGuard([] { TestDb::exec("set global init_connect=''"); });
        DbConnection db("charset");
        db.open(TestDb::remoteConnectionString()); // an account init_connect applies to
        QStringList wide;
        QSqlQuery q = db.query(sql);
        while (q.next())
            wide << q.value(0).toString();
        const std::optional<DbTextRows> rows = readTextRows(db, sql);
        QVERIFY(rows);
        QStringList narrow;
        for (qsizetype i = 0; i < rows->size(); ++i)
            narrow << QString::fromUtf8(rows->at(i));
        QCOMPARE(wide, expected);
        QCOMPARE(narrow, expected);
    }

    // A column wider than a block is left to the plain read.
    void wideColumnIsLeftToThePlainRead()
    {
        DbConnection db("wide");
        db.open(TestDb::localConnectionString());
        QVERIFY(!readTextRows(db, "select cast('x' as char(100000))"));
        QVERIFY(readTextRows(db, "select cast('x' as char(1000))"));
    }

    void serverRefusal()
    {
        DbConnection db("refusal", DbConnection::Threading::OwnThread);
        db.open(TestDb::localConnectionString());
        try {
            readTextRows(db, "select agent_name from no_such_table");
            QFAIL("a statement the server refuses was read");
        } catch (const DbError &e) {
            QVERIFY2(e.serverText().contains("no_such_table' doesn't exist"), qPrintable(e.serverText()));
            QVERIFY(!e.connectionLost());
            QCOMPARE(e.kind(), DbError::Kind::Statement);
        }
        QVERIFY(db.isOpen());
        QCOMPARE(readTextRows(db, "select 'still here'")->size(), 1);
    }

    // A lost connection is reported as lost inside a transaction, and made
    // again and the read repeated outside one, as for any other statement.
    void lostConnection_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("inside a transaction") << true;
        QTest::newRow("outside a transaction") << false;
    }
    void lostConnection()
    {
        QFETCH(bool, inTransaction);
        FaultProxy proxy(TestDb::port());
        DbConnection db("lost", DbConnection::Threading::OwnThread);
        db.open(proxy.connectionString());
        if (inTransaction)
            db.beginTransaction();
        proxy.dropBefore("select 'dropped'");
        try {
            const std::optional<DbTextRows> rows = readTextRows(db, "select 'dropped'");
            QVERIFY(!inTransaction);
            QVERIFY(rows);
            QCOMPARE(QString::fromUtf8(rows->at(0)), QString("dropped"));
            QCOMPARE(proxy.connections(), 4); // each connect: the look at the encryption, and the driver's
        } catch (const DbError &e) {
            QVERIFY2(inTransaction, qPrintable(e.serverText()));
            QVERIFY(e.connectionLost());
            QCOMPARE(e.kind(), DbError::Kind::ConnectionLost);
            db.rollback();
        }
    }
};

QTEST_GUILESS_MAIN(TestDbTextRows)
#include "test_dbtextrows.moc"
