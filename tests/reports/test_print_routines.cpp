/*
 * Checks the print routines twice over: once through the job builders, whose PrintJob statement,
 * layout, texts and caption need no database, and once through the click handlers, which run the
 * statement on DbConnection::main() and return a PrintOutcome with status, message, caption, icon
 * and report. Each data-driven test picks a routine by a string tag and dispatches to the matching
 * builder or handler. initTestCase must run first: the expected date texts depend on the short
 * date format it sets, and the expected row lists depend on the fixture scripts it loads. The two
 * tests that alter the fixture put it back themselves.
 */
#include "support/ReportTestSupport.h"
#include "support/TestDb.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportLayout.h"
#include "reports/ReportStatements.h"

#include <QTest>

using ReportTest::slipInput;

namespace {

// The unit KTM and the date fixed here are the ones the expected statements and texts below are
// written for. The product fills two positions of the input; the tests check them only through the
// results.
IndividualPrintInput individualInput(const QString &product)
{
    return {QStringLiteral("KTM"), product, QDate(2026, 12, 7), product};
}

// Codes and routes of the rows a print hands to its layout, "code/route".
QStringList codesAndRoutes(const ReportLayout &report)
{
    // Rows are read in the order the report holds them, so callers compare order as well as
    // content.
    QStringList out;
    const ReportRecords &rec = report.records();
    for (int r = 0; r < rec.rowCount(); ++r)
        out << rec.text(r, SlipField::AgCode) + u'/' + rec.text(r, SlipField::AgRoute);
    return out;
}

// Head shared by statements that use left outer joins: a slip row stays even without a dropping
// point, vehicle or edition. The fifth column is the edition's code, matched by name against
// agent_route, so it is empty when no edition carries that name (the "A006/" rows). The text ends
// in an open quote so each case appends the unit code.
const QString kS1Head = QStringLiteral(
    "SELECT agent_code,agent_name,agent_loc,agent_dropping_point,edition_code,agent_current_copies,agent_max_copies,"
    "agent_current_bundles,agent_max_bundles from circ_slip left outer join circ_droppingpoint on "
    "drop_code=agent_drop_code left outer join circ_vehiclemaster on vehicle_code=drop_vehicle left outer join "
    "circ_edition on edition_name=circ_slip.agent_route and circ_edition.edition_master_edition='");
// Inner-join head: a slip row without a matching dropping point, vehicle or edition, matched here
// by drop_route, is left out. The fifth column is agent_route as stored, which is why these prints
// show route names such as "Kottayam City" instead of edition codes.
const QString kS2Head = QStringLiteral(
    "SELECT agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,agent_current_copies,agent_max_copies,"
    "agent_current_bundles,agent_max_bundles from circ_slip inner join circ_droppingpoint on "
    "drop_code=agent_drop_code inner join circ_vehiclemaster on vehicle_code=drop_vehicle inner join circ_edition on "
    "edition_code=drop_route and circ_edition.edition_master_edition='");

} // namespace

class TestPrintRoutines : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The slip-date texts, such as "07-12-26", depend on this format.
        SetShortDateFormat();
        // Loads both scripts in order; every test reading DbConnection::main() depends on these
        // rows.
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("reports_print.sql")}));
    }

    // The statement of every print, piece by piece as the windows build them.
    void statementTexts_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QString>("expected");
        const QString vehicle = QStringLiteral(" V'1 "); // kept as typed, its quote doubled
        // The form the vehicle must take inside the statement: blanks kept, quote doubled.
        const QString v = QStringLiteral(" V''1 ");
        // These products use the left-join head with a vehicle filter. The expected text has two
        // blanks after 'KTM'; QCOMPARE is exact, so spacing must match character for character.
        for (const char *p : {"DLY", "WKLY", "MS10", "FM", "WKY"}) {
            QTest::addRow("malayalam %s", p)
                << "malayalam" << p << vehicle
                << kS1Head + "KTM' and  edition_product_code='" + p + "' where circ_slip.unit_code='KTM'  and drop_vehicle='"
                       + v + "' and product_code='" + p + "' and agent_mal_slip=1 order by slno,agent_code";
        }
        // Inner-join template with %1 for the product, ending at the vehicle value. The cases that
        // use it differ only in what follows: the flash product orders by drop priority with no
        // language filter, blank slips keep agent_mal_slip=1, English slips use agent_mal_slip=0.
        const QString s2Vehicle = kS2Head + "KTM' and  edition_product_code='%1' where circ_slip.unit_code='KTM' and "
                                            "product_code='%1' and drop_vehicle='" + v;
        QTest::newRow("malayalam FSH") << "malayalam" << "FSH" << vehicle
                                       << s2Vehicle.arg("FSH") + "' order by drop_priority,agent_code";
        QTest::newRow("blank with vehicle") << "blank" << "DLY" << vehicle
                                            << s2Vehicle.arg("DLY") + "' and agent_mal_slip=1 order by slno,agent_code";
        // A vehicle of blanks only is kept by the blank-slip builder and filtered on as it stands.
        // Only an empty vehicle, in the next row, drops the joins.
        QTest::newRow("blank with blanks only")
            << "blank" << "WKLY" << "  "
            << kS2Head + "KTM' and  edition_product_code='WKLY' where circ_slip.unit_code='KTM' and "
                         "product_code='WKLY' and drop_vehicle='  ' and agent_mal_slip=1 order by slno,agent_code";
        // No joins and no vehicle filter, with blanks around each '=', unlike the joined forms.
        QTest::newRow("blank without vehicle")
            << "blank" << "DLY" << ""
            << "SELECT agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,agent_current_copies,"
               "agent_max_copies,agent_current_bundles,agent_max_bundles from circ_slip where unit_code = 'KTM' and "
               "product_code = 'DLY' and agent_mal_slip=1 order by slno,agent_code";
        QTest::newRow("english") << "english" << "FSH" << vehicle
                                 << s2Vehicle.arg("FSH") + "' and agent_mal_slip=0 order by slno,agent_code";
        // distinct(agent_code) gives one line per agent even when the agent has several slip rows,
        // and the name column joins name and place with ", ".
        QTest::newRow("trip sheet")
            << "trip" << "DLY" << vehicle
            << "Select distinct(agent_code),concat(agent_name ,', ' , agent_loc )as agent_name,agent_loc,"
               "agent_max_bundles,drop_code,drop_mal_drop_point,drop_name,drop_vehicle,drop_route,vehicle_name,"
               "edition_name,drop_priority from circ_slip inner join circ_droppingpoint on drop_code=agent_drop_code "
               "inner join circ_vehiclemaster on vehicle_code=drop_vehicle inner join circ_edition on "
               "edition_code=drop_route and circ_edition.edition_master_edition='KTM' and  "
               "edition_product_code='DLY' where circ_slip.unit_code='KTM' and product_code='DLY' and drop_vehicle='"
                   + v + "' and agent_mal_slip=1 order by drop_priority,agent_code";
        // Individual prints have no vehicle filter; the same four products use the left-join head.
        for (const char *p : {"DLY", "WKLY", "MS10", "FM"}) {
            QTest::addRow("individual %s", p)
                << "individual" << p << ""
                << kS1Head + "KTM' and  edition_product_code='" + p + "' where circ_slip.unit_code='KTM'  and "
                       "product_code='" + p + "' and agent_mal_slip=1 order by slno,agent_code";
        }
        // Like the Malayalam FSH print but with no vehicle clause.
        QTest::newRow("individual FSH")
            << "individual" << "FSH" << ""
            << kS2Head + "KTM' and  edition_product_code='FSH' where circ_slip.unit_code='KTM' and "
                         "product_code='FSH' order by drop_priority,agent_code";
    }
    void statementTexts()
    {
        QFETCH(QString, routine);
        QFETCH(QString, product);
        QFETCH(QString, vehicle);
        QFETCH(QString, expected);
        // The vehicle column feeds every routine except the individual one, which builds its own
        // input from the product alone.
        const SlipPrintInput in = slipInput(product, vehicle);
        PrintJob job;
        if (routine == "malayalam")
            job = malayalamSlipsJob(in);
        else if (routine == "blank")
            job = blankSlipsJob(in);
        else if (routine == "english")
            job = englishSlipsJob(in);
        else if (routine == "trip")
            job = tripSheetJob(in);
        else
            job = individualSlipsJob(individualInput(product));
        // Compared as whole strings, so any change in spacing, quoting or clause order fails here.
        QCOMPARE(job.statement, expected);
    }

    void unitAndProductAreQuoted()
    {
        SlipPrintInput in = slipInput(QStringLiteral("D'LY"), QStringLiteral("V01"));
        in.unitCode = QStringLiteral("K\\TM");
        const QString s = blankSlipsJob(in).statement;
        // The C++ literal holds K\\TM, so the backslash of K\TM must appear doubled in the
        // statement, and D'LY must appear as D''LY.
        QVERIFY(s.contains("edition_master_edition='K\\\\TM' and  edition_product_code='D''LY'"));
        // The undoubled product must not appear anywhere in the statement.
        QVERIFY(!s.contains("D'LY"));
    }

    // Which layout and texts each print uses, in the order they are set.
    void layoutsAndTexts_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("caption");
        // Texts are listed in the order the job sets them; the Malayalam print sets all three
        // objects of its layout.
        QTest::newRow("malayalam") << "malayalam" << "frmRptDaily"
                                   << QStringList{"TxtSlipDate=07-12-26", "TxtVehicleName=Kottayam Town Van",
                                                  "TxtProductCode=DLY"}
                                   << "Slip Options";
        QTest::newRow("blank") << "blank" << "frmRptBlankDaily" << QStringList{"TxtSlipDate=07-12-26"} << "Slip Options";
        QTest::newRow("english") << "english" << "frmRptDailyEng" << QStringList{"TxtSlipDate=07-12-26"}
                                 << "Slip Options";
        // The trip sheet uses its own date text object and a longer date form than the slips.
        QTest::newRow("trip") << "trip" << "flaroutewise" << QStringList{"TxtTripDate=07-Dec-2026"} << "Slip Options";
        // Same layout as the Malayalam print, but the vehicle text is set empty and the caption
        // differs.
        QTest::newRow("individual") << "individual" << "frmRptDaily"
                                    << QStringList{"TxtSlipDate=07-12-26", "TxtVehicleName=", "TxtProductCode=DLY"}
                                    << "Generate Individual Slip";
    }
    void layoutsAndTexts()
    {
        QFETCH(QString, routine);
        QFETCH(QString, layout);
        QFETCH(QStringList, texts);
        QFETCH(QString, caption);
        // Every routine gets DLY with vehicle V01, so the texts differ only by routine.
        const SlipPrintInput in = slipInput(QStringLiteral("DLY"), QStringLiteral("V01"));
        const PrintJob job = routine == "malayalam" ? malayalamSlipsJob(in)
                             : routine == "blank"   ? blankSlipsJob(in)
                             : routine == "english" ? englishSlipsJob(in)
                             : routine == "trip"    ? tripSheetJob(in)
                                                    : individualSlipsJob(individualInput(QStringLiteral("DLY")));
        QCOMPARE(job.layout, layout);
        QStringList got;
        // job.texts is read as ordered (object, value) pairs; comparing the list checks the order
        // of setting as well as the values.
        for (const auto &[object, value] : job.texts)
            got << object + u'=' + value;
        QCOMPARE(got, texts);
        QCOMPARE(job.caption, caption);
    }

    // The rows each print hands to its layout, on the fixture.
    void rowSelection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QStringList>("rows");
        // Left outer joins: the edition's code as route, empty when the name
        // has no edition; English agents and other vehicles left out.
        QTest::newRow("malayalam DLY V01")
            << "print" << "DLY" << "V01"
            << QStringList{"A001/E01", "A001/E01", "A002/E01", "A004/E02", "A004/E02", "A004/E02", "A006/"};
        // A dropping point whose vehicle has no record stays in.
        QTest::newRow("malayalam DLY vehicle without record") << "print" << "DLY" << "V99" << QStringList{"A005/E01"};
        // The vehicle code is used as typed: a leading blank is part of it.
        QTest::newRow("malayalam DLY leading blank") << "print" << "DLY" << " V03" << QStringList{"A010/E01"};
        // Flash: inner joins, both languages, drop priority order, stored route.
        QTest::newRow("malayalam FSH")
            << "print" << "FSH" << "V11"
            << QStringList{"A102/Kottayam City", "A101/Kottayam City", "A103/Kottayam City"};
        // Same print as "malayalam DLY V01" but through the inner-join head: A006, whose route
        // names no edition, is dropped, and routes are the stored names.
        QTest::newRow("blank DLY V01")
            << "blank" << "DLY" << "V01"
            << QStringList{"A001/Kottayam City", "A001/Kottayam City", "A002/Kottayam City",
                           "A004/Pala Rural",    "A004/Pala Rural",    "A004/Pala Rural"};
        // With inner joins a dropping point whose vehicle has no record drops every row, so the
        // print ends in NoRecords; contrast the Malayalam row above, which keeps A005.
        QTest::newRow("blank DLY vehicle without record") << "blank" << "DLY" << "V99" << QStringList{};
        // Without a vehicle the blank print uses the plain statement, so every Malayalam-slip
        // agent of the product appears.
        QTest::newRow("blank WKLY without vehicle") << "blank" << "WKLY" << "" << QStringList{"A002/Kottayam City"};
        // The plain statement has no joins and orders by slno and agent code, so A104 appears here
        // but not in the joined FSH prints, and A102 is missing.
        QTest::newRow("blank FSH without vehicle")
            << "blank" << "FSH" << "" << QStringList{"A101/Kottayam City", "A103/Kottayam City", "A104/Kottayam City"};
        // Only agents with agent_mal_slip=0 appear.
        QTest::newRow("english DLY V01") << "english" << "DLY" << "V01"
                                         << QStringList{"A003/Kottayam City", "A009/Pala Rural"};
        QTest::newRow("english FSH V11") << "english" << "FSH" << "V11" << QStringList{"A102/Kottayam City"};
        // No vehicle filter: the agents of every vehicle, with the left joins' empty route for
        // A006.
        QTest::newRow("individual DLY")
            << "individual" << "DLY" << ""
            << QStringList{"A001/E01", "A001/E01", "A002/E01", "A004/E02", "A004/E02",
                           "A004/E02", "A005/E01", "A006/",    "A007/E01", "A008/E02", "A010/E01"};
        // The route is empty because the left join found no edition of this product for the stored
        // route name.
        QTest::newRow("individual WKLY") << "individual" << "WKLY" << "" << QStringList{"A002/"};
        QTest::newRow("individual FSH")
            << "individual" << "FSH" << ""
            << QStringList{"A102/Kottayam City", "A101/Kottayam City", "A103/Kottayam City"};
    }
    void rowSelection()
    {
        QFETCH(QString, button);
        QFETCH(QString, product);
        QFETCH(QString, vehicle);
        QFETCH(QStringList, rows);
        DbConnection &db = DbConnection::main();
        // The third argument marks a blank slip; blank slips go through the same printSlipsClicked
        // handler as Malayalam ones.
        const SlipPrintInput in = slipInput(product, vehicle, button == "blank");
        const PrintOutcome out = button == "english"      ? printEnglishSlipsClicked(db, in)
                                 : button == "individual" ? printIndividualSlipsClicked(db, individualInput(product))
                                                          : printSlipsClicked(db, in);
        // An empty expected list stands for the no-records outcome: message set and no report
        // built.
        if (rows.isEmpty()) {
            QCOMPARE(int(out.status), int(PrintStatus::NoRecords));
            QCOMPARE(out.message, QString("No records found"));
            QVERIFY(!out.report);
            return;
        }
        QCOMPARE(int(out.status), int(PrintStatus::Ready));
        // Compares both the set of rows and their order.
        QCOMPARE(codesAndRoutes(*out.report), rows);
    }

    void slipRowCarriesEveryField()
    {
        // Row 4 is the fifth row of the V01 print (A001, A001, A002, A004, A004, …), the first
        // A004.
        const PrintOutcome out = printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01"));
        QCOMPARE(int(out.status), int(PrintStatus::Ready));
        const ReportRecords &rec = out.report->records();
        QStringList row;
        // Fields 0 to 8 follow the nine columns of the left-join head in order; counts come back
        // as their text.
        for (int f = 0; f < 9; ++f)
            row << rec.text(4, f);
        QCOMPARE(row, (QStringList{"A004", "അനിൽ", "പാലാ", "പാലാ", "E02", "50", "123", "2", "3"}));
        // The report also carries the vehicle's name, found from the vehicle code.
        QCOMPARE(out.report->text("TxtVehicleName"), QString("Kottayam Town Van"));
    }

    // One line per agent, in drop priority order, with the agent's bundles.
    void tripSheetRows_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QStringList>("rows");
        // Three lines, not four: distinct collapses A001's two slip rows. Drop priority orders
        // them A002, A001, A004, and each line ends with its drop priority.
        QTest::newRow("V01") << "V01"
                             << QStringList{"A002|കമല, നാഗമ്പടം|1|D02|നാഗമ്പടം|E01|Kottayam City|1",
                                            "A001|രമണൻ, കടവ്|2|D01|കോടിമത|E01|Kottayam City|2",
                                            "A004|അനിൽ, പാലാ|3|D03|പാലാ|E02|Pala Rural|3"};
        // A missing place leaves the whole name column empty.
        QTest::newRow("leading blank, no place") << " V03" << QStringList{"A010||1|D07|ബ്ലാങ്ക്|E01|Kottayam City|1"};
        // The inner joins find nothing for a vehicle with no record.
        QTest::newRow("vehicle without record") << "V99" << QStringList{};
        // The trip sheet has no vehicle check: an empty vehicle ends in NoRecords rather than
        // NoVehicle.
        QTest::newRow("empty vehicle") << "" << QStringList{};
    }
    void tripSheetRows()
    {
        QFETCH(QString, vehicle);
        QFETCH(QStringList, rows);
        const PrintOutcome out = printTripSheetClicked(DbConnection::main(), slipInput("DLY", vehicle));
        if (rows.isEmpty()) {
            QCOMPARE(int(out.status), int(PrintStatus::NoRecords));
            QCOMPARE(out.caption, QString("Slip Options"));
            return;
        }
        QCOMPARE(int(out.status), int(PrintStatus::Ready));
        const ReportRecords &rec = out.report->records();
        QStringList got;
        // Reads eight RouteField columns per row and joins them with '|', matching the expected
        // strings.
        for (int r = 0; r < rec.rowCount(); ++r)
            got << QStringList{rec.text(r, RouteField::AgentCode),     rec.text(r, RouteField::AgentName),
                               rec.text(r, RouteField::AgentMaxBundles), rec.text(r, RouteField::AgentDropCode),
                               rec.text(r, RouteField::AgentMalName),  rec.text(r, RouteField::DropRoute),
                               rec.text(r, RouteField::EditionName),   rec.text(r, RouteField::DropPriority)}
                       .join(u'|');
        QCOMPARE(got, rows);
    }

    // The vehicle check of the two slip buttons.
    void vehicleCheck_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<int>("status");
        // DLY requires a vehicle; an empty one stops the print before any statement.
        QTest::newRow("DLY empty") << "print" << "DLY" << "" << false << int(PrintStatus::NoVehicle);
        // Blanks alone count as no vehicle.
        QTest::newRow("DLY blanks") << "print" << "DLY" << "   " << false << int(PrintStatus::NoVehicle);
        // The check also applies to blank slips of DLY.
        QTest::newRow("DLY blank slip, empty") << "print" << "DLY" << "" << true << int(PrintStatus::NoVehicle);
        // For WKLY the Malayalam button has no vehicle check, so the empty vehicle reaches the
        // joined statement and finds nothing.
        QTest::newRow("WKLY empty: no check") << "print" << "WKLY" << "" << false << int(PrintStatus::NoRecords);
        QTest::newRow("FSH empty: no check") << "print" << "FSH" << "" << false << int(PrintStatus::NoRecords);
        // A blank-slip WKLY print without vehicle uses the plain statement and finds every agent,
        // so it is Ready.
        QTest::newRow("WKLY blank slip, empty: all agents") << "print" << "WKLY" << "" << true << int(PrintStatus::Ready);
        // The English button checks the vehicle for FSH too, not just DLY.
        QTest::newRow("english FSH empty") << "english" << "FSH" << "" << false << int(PrintStatus::NoVehicle);
        // The English check also treats blanks as empty, whether or not the input is marked as a
        // blank slip.
        QTest::newRow("english WKLY blanks") << "english" << "WKLY" << "  " << true << int(PrintStatus::NoVehicle);
        // Only blanks are removed: a tab is a code, found on no dropping point.
        QTest::newRow("DLY tab") << "print" << "DLY" << "\t" << false << int(PrintStatus::NoRecords);
        // Blanks around the tab are removed but the tab stays, so the check passes and the query
        // finds nothing.
        QTest::newRow("english tab") << "english" << "DLY" << " \t " << false << int(PrintStatus::NoRecords);
    }
    void vehicleCheck()
    {
        QFETCH(QString, button);
        QFETCH(QString, product);
        QFETCH(QString, vehicle);
        QFETCH(bool, blank);
        QFETCH(int, status);
        const SlipPrintInput in = slipInput(product, vehicle, blank);
        // Any button other than "english" goes through printSlipsClicked.
        const PrintOutcome out = button == "english" ? printEnglishSlipsClicked(DbConnection::main(), in)
                                                     : printSlipsClicked(DbConnection::main(), in);
        QCOMPARE(int(out.status), status);
        // On a missing vehicle the message ends in three blanks, the caption is left empty, and no
        // statement is built.
        if (status == int(PrintStatus::NoVehicle)) {
            QCOMPARE(out.message, QString("Please Select the Vehicle.   "));
            QCOMPARE(out.caption, QString()); // the application's title
            QVERIFY(out.statement.isEmpty());
        }
    }

    void noRecordsCaptions()
    {
        // MS10 has no slip rows on V01 in the fixture, so this print ends in NoRecords.
        const PrintOutcome slips = printSlipsClicked(DbConnection::main(), slipInput("MS10", "V01"));
        QCOMPARE(int(slips.status), int(PrintStatus::NoRecords));
        QCOMPARE(slips.caption, QString("Slip Options"));
        // Finding no rows is shown with an information icon, not as an error.
        QCOMPARE(slips.icon, MsgIcon::Information);
        const PrintOutcome individual = printIndividualSlipsClicked(DbConnection::main(), individualInput("FM"));
        QCOMPARE(int(individual.status), int(PrintStatus::NoRecords));
        QCOMPARE(individual.message, QString("No records found"));
        // The individual button reports under its own caption.
        QCOMPARE(individual.caption, QString("Generate Individual Slip"));
    }

    // A product without a form of its own prints on the daily form.
    void otherProductsUseTheDailyForm()
    {
        // Adds one Malayalam slip row of A002 for each of WKY and MS10; the product has no form of
        // its own, so the print falls back to the daily form.
        TestDb::exec("insert into circ_slip (unit_code,product_code,agent_code,agent_name,agent_loc,"
                     "agent_dropping_point,agent_route,agent_current_copies,agent_max_copies,agent_current_bundles,"
                     "agent_max_bundles,slno,agent_drop_code,agent_mal_slip) values ('KTM','WKY','A002','കമല','x',"
                     "'y','Kottayam City',3,3,1,1,1,'D02',1),('KTM','MS10','A002','കമല','x','y','Kottayam City',2,2,"
                     "1,1,1,'D02',1)");
        const PrintOutcome bulk = printSlipsClicked(DbConnection::main(), slipInput("WKY", "V01"));
        QCOMPARE(int(bulk.status), int(PrintStatus::Ready));
        QCOMPARE(bulk.report->name(), QString("frmRptDaily"));
        // The route is empty: the left-join head finds no edition of WKY with that name.
        QCOMPARE(codesAndRoutes(*bulk.report), QStringList{"A002/"});
        const PrintOutcome individual = printIndividualSlipsClicked(DbConnection::main(), individualInput("MS10"));
        QCOMPARE(int(individual.status), int(PrintStatus::Ready));
        QCOMPARE(codesAndRoutes(*individual.report), QStringList{"A002/"});
        // Removes the two added rows so later tests see the fixture as loaded.
        TestDb::exec("delete from circ_slip where product_code in ('WKY','MS10')");
    }

    void failingStatementIsReported()
    {
        // With the table renamed the joined statement must fail when it runs.
        TestDb::exec("rename table circ_droppingpoint to circ_droppingpoint_gone");
        const PrintOutcome out = printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01"));
        // The table is restored right after the call and before any check, so a failing check
        // cannot leave the fixture broken.
        TestDb::exec("rename table circ_droppingpoint_gone to circ_droppingpoint");
        QCOMPARE(int(out.status), int(PrintStatus::Failed));
        QCOMPARE(out.icon, MsgIcon::Critical);
        QVERIFY(!out.message.isEmpty());
        // The detail carries the database error, which names the missing table; it is printed if
        // the check fails.
        QVERIFY2(out.detail.contains("circ_droppingpoint"), qPrintable(out.detail));
        // A failed statement builds no report.
        QVERIFY(!out.report);
    }

    // Each print gets its own report instance, with nothing of an earlier one.
    void everyPrintHasItsOwnReport()
    {
        const PrintOutcome a = printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01"));
        const PrintOutcome b = printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01"));
        // Both reports must exist and be different objects.
        QVERIFY(a.report && b.report && a.report != b.report);
        // Seven rows, as in the V01 list above, rather than fourteen: nothing of the first print
        // carried over.
        QCOMPARE(b.report->records().rowCount(), 7);
    }
};

// Runs without a GUI application; nothing here renders.
QTEST_GUILESS_MAIN(TestPrintRoutines)
#include "test_print_routines.moc"
