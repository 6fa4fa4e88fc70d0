/*
 * Runs the vehicles subcommand of the command-line program once for each data row and compares the
 * exit code, standard output and the first line of standard error. initTestCase runs before any
 * row: it rebuilds the database from two fixtures and adds one extra vehicle. vehicles_data lists
 * the cases, and vehicles runs each one through m_cli. failedStatement makes the query fail by
 * renaming the vehicle table, then renames it back.
 */
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include <QTest>

// orvanta-slips vehicles, run as a script runs it.
class TestCliVehicles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every case needs the program, so setup stops first when m_cli is not valid, before the
        // database is touched.
        QVERIFY(m_cli.isValid());
        // The rows below depend on the units, products and vehicles that these two fixtures load,
        // in the order given.
        QVERIFY(TestDb::resetWith({"base.sql", "ui_slips.sql"}));
        // A code with blanks around it is listed as stored.
        TestDb::exec("insert into circ_vehiclemaster (vehicle_code, vehicle_name, vehicle_product_code, unit_code) "
                     "values (' E02 ', 'Aluva Van', 'DLY', 'EKM')");
    }

    // In these rows, exit code 0 goes with a listing and 1 with a refusal about arguments, unit or
    // product. Exit code 2 goes with a wrong password, an unreachable server or a failing
    // database.
    void vehicles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err"); // its first line
        // Every row runs as user clerk and ends its arguments with the unit and product it picks.
        const QStringList clerk{"--user", "clerk", "--unit"};
        QTest::newRow("daily, ordered by name")
            << clerk + QStringList{"KTM", "--product", "DLY"} << "clerk" << 0
            << "V01\tChanganassery Route\nV02\tPala Route\nV03\tVaikom Route\n" << "";
        QTest::newRow("flash has its own") << clerk + QStringList{"KTM", "--product", "FSH"} << "clerk" << 0
                                           << "F01\tFlash Town\n" << "";
        QTest::newRow("weekly rides the daily's")
            << clerk + QStringList{"KTM", "--product", "WKLY"} << "clerk" << 0
            << "V01\tChanganassery Route\nV02\tPala Route\nV03\tVaikom Route\n" << "";
        // Rows are ordered by name, so ' E02 ' (Aluva Van) comes before E01 (Ernakulam Route), and
        // each row is the code, a tab, then the name.
        QTest::newRow("other unit, code with blanks")
            << clerk + QStringList{"EKM", "--product", "DLY"} << "clerk" << 0
            << " E02 \tAluva Van\nE01\tErnakulam Route\n" << "";
        // Lower-case ktm and fsh give the same listing as KTM and FSH.
        QTest::newRow("codes typed in another case") << clerk + QStringList{"ktm", "--product", "fsh"} << "clerk" << 0
                                                     << "F01\tFlash Town\n" << "";
        QTest::newRow("none") << clerk + QStringList{"EKM", "--product", "FSH"} << "clerk" << 1 << ""
                              << "No vehicle for unit EKM and product FSH.";
        // The refusal repeats the product in upper case, so old is shown as OLD.
        QTest::newRow("hidden product") << clerk + QStringList{"KTM", "--product", "old"} << "clerk" << 1 << ""
                                        << "Product OLD is not offered in the product list (hidden or inactive); nothing was changed.";
        QTest::newRow("product missing") << clerk + QStringList{"KTM"} << "clerk" << 1 << ""
                                         << "--product is required.";
        // The password differs from the right one only in case and is refused with exit code 2.
        // The expected text keeps its trailing blanks because the comparison is exact.
        QTest::newRow("wrong password") << clerk + QStringList{"KTM", "--product", "DLY"} << "Clerk" << 2 << ""
                                        << "Invalid Password.   ";
        QTest::newRow("unit not open to the user") << clerk + QStringList{"TVM", "--product", "DLY"} << "clerk" << 1
                                                   << "" << "Unit TVM is not open to user clerk.";
        // This gets the same message as a unit that exists but is not open, so the output does not
        // tell the two apart.
        QTest::newRow("unit that does not exist") << clerk + QStringList{"NOPE", "--product", "DLY"} << "clerk" << 1
                                                  << "" << "Unit NOPE is not open to user clerk.";
        // Port 1 is given so that the connection fails.
        QTest::newRow("server unreachable") << clerk + QStringList{"KTM", "--product", "DLY", "--port", "1"}
                                            << "clerk" << 2 << ""
                                            << "Connecting to the server failed.. Please Try again.. ";
    }
    void vehicles()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The subcommand is put in front of the row's arguments, and the password is passed to run
        // apart from them.
        const CliOutcome o = m_cli.run(QStringList{"vehicles"} + arguments, password);
        QCOMPARE(o.exitCode, exitCode);
        QCOMPARE(o.out, out);
        // Only the text before the first newline of standard error is compared, so any lines after
        // it may vary.
        QCOMPARE(o.err.section(u'\n', 0, 0), err);
    }

    // A statement that fails is a database failure, never an empty list.
    void failedStatement()
    {
        TestDb::exec("rename table circulation1213.circ_vehiclemaster to circulation1213.circ_vehiclemaster_gone");
        const CliOutcome o = m_cli.run({"vehicles", "--user", "clerk", "--unit", "KTM", "--product", "DLY"}, "clerk");
        // The rename is undone before any check, because a failing QCOMPARE returns at once and
        // would leave the table renamed for later tests.
        TestDb::exec("rename table circulation1213.circ_vehiclemaster_gone to circulation1213.circ_vehiclemaster");
        QCOMPARE(o.exitCode, 2);
        QCOMPARE(o.out, QString());
        // Only the start is fixed, since the text after Server: varies.
        QVERIFY2(o.err.startsWith("The vehicles could not be read from the database.\nServer: "), qPrintable(o.err));
    }

private:
    CliRunner m_cli;
};

QTEST_GUILESS_MAIN(TestCliVehicles)
#include "test_cli_vehicles.moc"
