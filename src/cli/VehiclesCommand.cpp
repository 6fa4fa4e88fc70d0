/*
 * Lists a unit's vehicles for a product with the same query as the slip windows' vehicle lookup,
 * one tab-separated line each on standard output, for scripts to loop over. Every message goes to
 * err, so standard output holds only vehicle lines.
 */
#include "cli/VehiclesCommand.h"

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "session/DbFailure.h"
#include "slip/SlipWindowQueries.h"

#include <QCommandLineParser>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

namespace {
const char *const kWhat =
    "Lists the vehicles of a unit for a product as the slip windows' vehicle lookup shows them (the flash\n"
    "edition's own vehicles for FSH, the daily's for every other product), ordered by name: one vehicle a\n"
    "line, its code as stored (blanks included), a tab, its name. Nothing else is written to standard output.";
const char *const kExitStatus =
    "Exit status: 0 vehicles listed; 1 no vehicle found or an input refused; 2 login or database failure.";
} // namespace

int runVehicles(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(commandDescription(kWhat, kExitStatus));
    const QCommandLineOption product = addCommonOptions(parser);
    if (const auto done = parseArguments(parser, QStringLiteral("vehicles"),
                                         QStringLiteral("--unit U --product P --user NAME ")
                                             + CliSession::serverOptionsUsage(),
                                         arguments, out, err))
        return *done;
    const QString productCode = parser.value(product);
    if (productCode.isEmpty()) {
        err << "--product is required." << Qt::endl;
        return ExitRefused;
    }

    TypedCodes typed;
    typed.productCode = productCode;
    CliSession session;
    if (const int refused = session.open(parser, typed, err))
        return refused;
    const TypedCodes &codes = session.codes();

    // Counts rows so that an empty result can be told apart from a database failure.
    int listed = 0;
    try {
        QSqlQuery q = session.db().query(vehicleLookupQuery(codes.unitCode, codes.productCode));
        while (q.next()) {
            // Column 0 is the code, written unchanged so that padding blanks survive for scripts.
            // Column 1 is the name.
            out << q.value(0).toString() << '\t' << q.value(1).toString() << '\n';
            ++listed;
        }
    } catch (const DbError &e) {
        // Flushing out first keeps any lines already listed ahead of the error when both streams
        // go to one terminal or log.
        out.flush();
        err << "The vehicles could not be read from the database." << Qt::endl << failureDetails(e);
        return ExitFailed;
    }
    out.flush();
    // No rows is a refusal (status 1), not a failure, as kExitStatus states.
    if (listed == 0) {
        err << "No vehicle for unit " << codes.unitCode << " and product " << codes.productCode << "." << Qt::endl;
        return ExitRefused;
    }
    return ExitCompleted;
}
