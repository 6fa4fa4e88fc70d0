/*
 * Builds, as text, every SQL statement a slip run sends. These are the agent count and agent read
 * in three forms picked from the product code and the user type, the per-agent or joined
 * qualifying-copies queries, and the delete of the old set. They also include the session, lock,
 * fingerprint, run-mark and cluster statements around a run. The agent statements are assembled
 * from shared fragments that open and close quotes for one another, so their order matters.
 * packedAgents wraps an agent read so each agent comes back as one length-prefixed text. The lock,
 * timeout and read-settings statements come in pairs whose second puts back what the first set.
 */
#include "slip/SlipStatements.h"

#include "db/SqlText.h"

#include <QCryptographicHash>

namespace SlipSql {
namespace {

// The fragments are for concatenation only: most begin by closing the quote the previous piece
// left open, and end by opening one for the next value.
const QString K1 = QStringLiteral(
    "SELECT count(*) as totcount from circ_agdetails inner join circ_agmaster on "
    "circ_agmaster.agent_slno=circ_agdetails.agent_serialno inner join circ_edition on "
    "edition_code=agent_edition_code and edition_master_edition='");
const QString K2 = QStringLiteral(
    "SELECT count(*) from circ_agdetails inner join circ_agmaster on "
    "circ_agmaster.agent_slno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='");
// K3 closes the user-type count with its own copy join, filters, grouping and order, so that form
// takes no W piece.
const QString K3 = QStringLiteral(
    "' Inner Join circ_ag_copy on circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and "
    "circ_ag_copy.agent_current_copy >0 and agent_disabled=0 and agent_slip=0  group by circ_ag_copy.agent_code "
    "order by drop_priority,circ_ag_copy.agent_code");
// A1 selects the columns the engine reads and sums current copies per group into agent_copy;
// packedAgents refers to these names through the agents alias.
const QString A1 = QStringLiteral(
    "SELECT circ_ag_copy.agent_code,circ_agdetails.agent_serialno,agent_name,agent_location,drop_name,"
    "drop_mal_drop_point,drop_priority,agent_mal_name,agent_mal_loc,agent_mal_slip,circ_agdetails.agent_drop_code,"
    "circ_agdetails.agent_mal_location,edition_name,sum(circ_ag_copy.agent_current_copy)as agent_copy from "
    "circ_agdetails inner join circ_agmaster on circ_agmaster.agent_slno=circ_agdetails.agent_serialno and "
    "circ_agdetails.unit_code='");
const QString A2 = QStringLiteral("inner join circ_edition on edition_code=agent_edition_code and edition_master_edition='");
const QString J1 = QStringLiteral("' and circ_agmaster.unit_code='");
const QString J2 = QStringLiteral("' inner join circ_edition on edition_code=agent_edition_code and edition_master_edition='");
const QString J3 = QStringLiteral("' and edition_product_code='");
const QString J4 = QStringLiteral("' and agent_product_code='");
const QString J5 = QStringLiteral("' and edition_product_code='DLY' and agent_product_code='");
const QString J6 = QStringLiteral("'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and "
                                  "circ_droppingpoint.unit_code='");
const QString J7 = QStringLiteral("'and drop_product_code='");
const QString J8 = QStringLiteral("'and drop_product_code='DLY' Inner join circ_ag_copy on "
                                  "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and "
                                  "circ_agdetails.unit_code='");
const QString J9 = QStringLiteral("' Inner join circ_ag_copy on circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno "
                                  "and circ_agdetails.unit_code='");
const QString J10 = QStringLiteral("' ");
const QString J11 = QStringLiteral("and circ_ag_copy.agent_product_code='");
const QString Q = QStringLiteral("'");
// W1 with W2 keeps agents with copies, not disabled, with agent_slip 0 and agent_use_flag 0. W3
// leaves out the agent_use_flag test and is finished by G1.
const QString W1 = QStringLiteral(" where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 and agent_slip=0 and ");
const QString W2 = QStringLiteral("  agent_use_flag=0  group by circ_agdetails.agent_code order by "
                                  "drop_priority,circ_agdetails.agent_code");
const QString W3 = QStringLiteral(" where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 and agent_slip=0  ");
const QString W4 = QStringLiteral("  agent_use_flag=0  group by agent_code order by drop_priority,agent_code");
const QString G1 = QStringLiteral(" group by agent_code order by drop_priority,agent_code");
// The individual run's where pieces keep the copies and disabled tests but not agent_slip. They
// close the agent list before grouping.
const QString V1 = QStringLiteral(" where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 and  ");
const QString V2 = QStringLiteral(" where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 and ");
const QString V3 = QStringLiteral("  agent_use_flag=0 and circ_agdetails.agent_code in (");
const QString V4 = QStringLiteral(") group by circ_agdetails.agent_code order by drop_priority,circ_agdetails.agent_code");
const QString V5 = QStringLiteral(") group by agent_code order by drop_priority,agent_code");

// The individual run of a user with user type set: K3 without its
// "and agent_slip=0", and the agent statement's own where piece.
const QString K3NoSlipHead = QStringLiteral(
    "' Inner Join circ_ag_copy on circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and "
    "circ_ag_copy.agent_current_copy >0 and agent_disabled=0 ");
const QString K3NoSlipTail = QStringLiteral("  group by circ_ag_copy.agent_code order by drop_priority,circ_ag_copy.agent_code");
const QString UserTypeIndividualWhere = QStringLiteral(" where circ_ag_copy.agent_current_copy>0 and agent_disabled=0   ");
// The list condition those forms lack: without it the run would write every
// agent of the unit and product instead of the listed ones.
const QString ListCondition = QStringLiteral("and circ_agdetails.agent_code in (");

// An exact, case-sensitive comparison with each listed code.
bool isOneOf(const QString &p, std::initializer_list<const char *> codes)
{
    for (const char *c : codes)
        if (p == QLatin1String(c))
            return true;
    return false;
}

} // namespace

Form bulkCountForm(const QString &p, bool userType)
{
    // User type decides alone; the product code is then ignored.
    if (userType)
        return Form::UserType;
    // Products with no count of their own are counted like their agents are
    // selected (daily), so the progress count and the agents agree.
    return isOneOf(p, {"FSH", "DLY", "WKY"}) ? Form::OwnProduct : Form::Daily;
}

Form bulkAgentForm(const QString &p, bool userType)
{
    if (userType)
        return Form::UserType;
    // For WKY this differs from the count: its count takes the own-product form while its agents
    // are read in the daily form.
    return isOneOf(p, {"FSH", "DLY"}) ? Form::OwnProduct : Form::Daily;
}

Form individualCountForm(const QString &p, bool userType)
{
    // The individual run picks its forms exactly as the bulk run does.
    return bulkCountForm(p, userType);
}

Form individualAgentForm(const QString &p, bool userType)
{
    return bulkAgentForm(p, userType);
}

QString bonusThreshold(const QString &p)
{
    return QStringLiteral("Select product_bonus_copy from productmaster where product_code='") + sqlValue(p) + Q;
}

QString qualifyingCopyTypes()
{
    // Reads whole copy-type rows with copy_type 0, apart from three listed codes.
    return QStringLiteral("Select * from copytypemaster where copy_type=0 and copy_code not in "
                          "('CP00000002','CP00000003','CP00000021')");
}

QString clearSet(const QString &unitCode, const QString &productCode)
{
    // Removes the whole set of the unit and product, also in an individual run.
    return QStringLiteral("Delete from circ_slip where unit_code='") + sqlValue(unitCode)
         + QStringLiteral("' and product_code='") + sqlValue(productCode) + Q;
}

QString quotedList(const QStringList &codes)
{
    // An empty list gives empty text rather than a pair of quotes.
    if (codes.isEmpty())
        return {};
    QString out;
    for (const QString &c : codes) {
        // The first code opens with a quote, each later one is separated by quote-comma-quote, and
        // the last is closed: A and B give 'A','B'.
        out += out.isEmpty() ? QStringLiteral("'") : QStringLiteral("','");
        out += sqlValue(c);
    }
    return out + Q;
}

QString bulkCount(const QString &unitCode, const QString &productCode, bool userType)
{
    const QString U = sqlValue(unitCode), P = sqlValue(productCode);
    // Daily breaks out to the return after the switch, so every path returns a statement.
    switch (bulkCountForm(productCode, userType)) {
    case Form::UserType:
        return K1 + U + J3 + P + J4 + P + J6 + U + J7 + P + K3;
    case Form::OwnProduct:
        // The own-product count matches editions, agents and dropping points to the product
        // itself. The daily form below matches editions and dropping points to DLY, and only
        // agents and copies to the product.
        return K2 + U + J1 + U + J2 + U + J3 + P + J4 + P + J6 + U + J7 + P + J9 + U + J10 + J11 + P + Q + W1 + W2;
    case Form::Daily:
        break;
    }
    return K2 + U + J1 + U + J2 + U + J5 + P + J6 + U + J8 + U + J10 + J11 + P + Q + W1 + W2;
}

QString bulkAgents(const QString &unitCode, const QString &productCode, bool userType)
{
    const QString U = sqlValue(unitCode), P = sqlValue(productCode);
    switch (bulkAgentForm(productCode, userType)) {
    case Form::UserType:
        // The user-type read leaves out only the agent_use_flag test, and groups through G1.
        return A1 + U + J2 + U + J3 + P + J4 + P + J6 + U + J7 + P + J9 + U + Q + J11 + P + Q + W3 + G1;
    case Form::OwnProduct:
        // A2 adds the edition join after A1's master join has been closed by Q. W4 groups and
        // orders by agent_code.
        return A1 + U + J1 + U + Q + A2 + U + J3 + P + J4 + P + J6 + U + J7 + P + J9 + U + J10 + J11 + P + Q + W1 + W4;
    case Form::Daily:
        break;
    }
    return A1 + U + J1 + U + Q + A2 + U + J5 + P + J6 + U + J8 + U + J10 + J11 + P + Q + W1 + W4;
}

QString individualCount(const QString &unitCode, const QString &productCode, bool userType,
                        const QStringList &agentCodes)
{
    // The listed codes are escaped and quoted once, and every form shares them.
    const QString U = sqlValue(unitCode), P = sqlValue(productCode), L = quotedList(agentCodes);
    switch (individualCountForm(productCode, userType)) {
    case Form::UserType:
        // The user-type individual count has no agent_slip test; only the list narrows the agents,
        // whatever their agent_slip value.
        return K1 + U + J3 + P + J4 + P + J6 + U + J7 + P + K3NoSlipHead + ListCondition + L + QStringLiteral(")")
             + K3NoSlipTail;
    case Form::OwnProduct:
        return K2 + U + J1 + U + J2 + U + J3 + P + J4 + P + J6 + U + J7 + P + J9 + U + J10 + J11 + P + Q + V1 + V3 + L
             + V4;
    case Form::Daily:
        break;
    }
    return K2 + U + J1 + U + J2 + U + J5 + P + J6 + U + J8 + U + J10 + J11 + P + Q + V2 + V3 + L + V4;
}

QString individualAgents(const QString &unitCode, const QString &productCode, bool userType,
                         const QStringList &agentCodes)
{
    const QString U = sqlValue(unitCode), P = sqlValue(productCode), L = quotedList(agentCodes);
    switch (individualAgentForm(productCode, userType)) {
    case Form::UserType:
        // UserTypeIndividualWhere tests neither agent_slip nor agent_use_flag, so the list
        // condition alone picks the agents.
        return A1 + U + J2 + U + J3 + P + J4 + P + J6 + U + J7 + P + J9 + U + Q + J11 + P + Q + UserTypeIndividualWhere
             + ListCondition + L + QStringLiteral(")") + G1;
    case Form::OwnProduct:
        return A1 + U + J1 + U + Q + A2 + U + J3 + P + J4 + P + J6 + U + J7 + P + J9 + U + J10 + J11 + P + Q + V1 + V3
             + L + V5;
    case Form::Daily:
        break;
    }
    return A1 + U + J1 + U + Q + A2 + U + J5 + P + J6 + U + J8 + U + J10 + J11 + P + Q + V2 + V3 + L + V5;
}

QString qualifyingCopies(const QString &agentSerialNo, const QString &productCode, const QString &agentCode,
                         const QString &typeList)
{
    // typeList goes in unescaped between parentheses, so it must already be a comma-separated list
    // of quoted codes. A sum over no rows comes back NULL.
    return QStringLiteral("Select sum(agent_current_copy) from circ_ag_copy where agent_serialno='")
         + sqlValue(agentSerialNo) + QStringLiteral("' and  agent_product_code='") + sqlValue(productCode)
         + QStringLiteral("' and agent_code='") + sqlValue(agentCode) + QStringLiteral("' and agent_copy_type in (")
         + typeList + QStringLiteral(")");
}

QString individualQualifyingCopies(const QString &agentSerialNo, const QString &productCode,
                                   const QString &agentCode)
{
    // Reads the single copy type CP00000001 without summing, so an agent with several such rows
    // gives several rows.
    return QStringLiteral("Select agent_current_copy from circ_ag_copy where agent_serialno='")
         + sqlValue(agentSerialNo) + QStringLiteral("' and  agent_product_code='") + sqlValue(productCode)
         + QStringLiteral("' and agent_code='") + sqlValue(agentCode)
         + QStringLiteral("' and agent_copy_type='CP00000001'");
}

bool bulkCountIsAgents(const QString &productCode, bool userType)
{
    // True only when not user type and both statements take the same form: every product except
    // WKY. WKY's count and read differ.
    return !userType && bulkCountForm(productCode, userType) == bulkAgentForm(productCode, userType);
}

bool individualCountIsAgents(const QString &productCode, bool userType)
{
    return !userType && individualCountForm(productCode, userType) == individualAgentForm(productCode, userType);
}

QString countOf(const QString &countStatement)
{
    // The count statements group by agent, so counting their rows gives the number of agents; the
    // derived table needs its alias.
    return QStringLiteral("select count(*) from (") + countStatement + QStringLiteral(") as counted");
}

namespace {
// One field of the packed agent text: its length in characters, a colon and
// the text itself, so that no character of the text can break the row apart.
QString packed(const QString &expression)
{
    // ifnull turns a NULL into empty text, so every field has a length.
    const QString value = QStringLiteral("ifnull(") + expression + QStringLiteral(",'')");
    // Each field becomes its character length, a colon, then the text: ABC gives 3:ABC, and an
    // empty field gives 0:.
    return QStringLiteral("char_length(") + value + QStringLiteral("),':',") + value;
}

QString inLanguage(const QString &malayalam, const QString &english)
{
    // Agents whose agent_mal_slip is 1 get the Malayalam column, and the others get the English
    // one.
    return QStringLiteral("if(agents.agent_mal_slip=1,agents.") + malayalam + QStringLiteral(",agents.") + english
         + u')';
}
} // namespace

QString packedAgents(const QString &agentStatement, const QString &qualifying, const QString &join)
{
    // The reader must split the fields in this order. The language test packs as 1 or 0, and the
    // last field is the qualifying copies, 0 when none are found.
    const QStringList fields{
        QStringLiteral("agents.agent_code"),
        QStringLiteral("agents.agent_serialno"),
        inLanguage(QStringLiteral("agent_mal_name"), QStringLiteral("agent_name")),
        inLanguage(QStringLiteral("agent_mal_loc"), QStringLiteral("agent_location")),
        inLanguage(QStringLiteral("drop_mal_drop_point"), QStringLiteral("drop_name")),
        QStringLiteral("agents.edition_name"),
        QStringLiteral("agents.agent_drop_code"),
        QStringLiteral("agents.agent_mal_slip=1"),
        QStringLiteral("agents.agent_copy"),
        QStringLiteral("ifnull(") + qualifying + QStringLiteral(",0)"),
    };
    QStringList pieces;
    // The fields follow one another with no separator in the text; only the length prefixes mark
    // where each ends.
    for (const QString &f : fields)
        pieces.append(packed(f));
    // A derived table keeps no order: the outer order is the statement's own.
    return QStringLiteral("select concat(") + pieces.join(u',') + QStringLiteral(") from (") + agentStatement
         + QStringLiteral(") as agents") + join + QStringLiteral(" order by agents.drop_priority,agents.agent_code");
}

QString qualifyingByAgent(const QString &productCode, const QString &typeList)
{
    // Joins each agent to its qualifying copies for the product in one grouped read, instead of
    // one qualifyingCopies query per agent. An agent with none gets NULL, which packedAgents turns
    // into 0.
    return QStringLiteral(" left join (select agent_serialno,agent_code,sum(agent_current_copy) as copies from "
                          "circ_ag_copy where agent_product_code='")
         + sqlValue(productCode) + QStringLiteral("' and agent_copy_type in (") + typeList
         + QStringLiteral(") group by agent_serialno,agent_code) as qualifying on "
                          "qualifying.agent_serialno=agents.agent_serialno and "
                          "qualifying.agent_code=agents.agent_code");
}

QString individualQualifyingOfAgentRow(const QString &productCode)
{
    // A subquery per agent row; limit 1 keeps a single value when an agent has several CP00000001
    // rows.
    return QStringLiteral("(select agent_current_copy from circ_ag_copy where "
                          "circ_ag_copy.agent_serialno=agents.agent_serialno and agent_product_code='")
         + sqlValue(productCode)
         + QStringLiteral("' and circ_ag_copy.agent_code=agents.agent_code and agent_copy_type='CP00000001' "
                          "limit 1)");
}

QString readCommitted()
{
    // Without "session", this applies only to the next transaction the connection starts.
    return QStringLiteral("set transaction isolation level read committed");
}

namespace {
QString readSettingsOf(const QString &size, const QString &split)
{
    QStringList settings;
    // Both limits get the same size, since the server holds a temporary table in memory only up to
    // the smaller of the two.
    if (!size.isEmpty())
        settings << QStringLiteral("tmp_table_size=") + size << QStringLiteral("max_heap_table_size=") + size;
    // The optimizer switch is set only for one grouped read, and is quoted as the server requires.
    if (!split.isEmpty())
        settings << QStringLiteral("optimizer_switch='split_materialized=") + split + u'\'';
    return QStringLiteral("set session ") + settings.join(u',');
}
} // namespace

QString readSettings(int megabytes, bool oneGroupedRead)
{
    // Megabytes become bytes: 64 gives 67108864. Zero or less leaves the size out.
    return readSettingsOf(megabytes > 0 ? sqlNumber(qint64(megabytes) * 1024 * 1024) : QString(),
                          oneGroupedRead ? QStringLiteral("off") : QString());
}

QString readSettingsBack(int megabytes, bool oneGroupedRead)
{
    // Sets back to default exactly what readSettings changed, so both must get the same arguments.
    return readSettingsOf(megabytes > 0 ? QStringLiteral("default") : QString(),
                          oneGroupedRead ? QStringLiteral("default") : QString());
}

QString runLockName(const QString &unitCode, const QString &productCode)
{
    // Lock names are compared exactly, codes as the server compares them:
    // letter case and trailing blanks make no difference to the set.
    auto code = [](QString c) {
        // Trailing blanks are chopped and letters upper-cased, so unit "ab " and "AB" take the
        // same lock.
        while (c.endsWith(u' '))
            c.chop(1);
        return c.toUpper();
    };
    // The server takes names of at most 64 characters.
    const QString name = QStringLiteral("orvanta-slips:") + code(unitCode) + u':' + code(productCode);
    // A longer name is replaced by the prefix and the 40 hex digits of its SHA-1, which stays
    // within 64 and stays tied to the unit and product.
    if (name.size() <= 64)
        return name;
    return QStringLiteral("orvanta-slips:")
         + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString takeRunLock(const QString &name, int waitSeconds, const QStringList &alsoRead)
{
    // get_lock waits up to waitSeconds and gives 1 when taken and 0 on timeout. alsoRead adds
    // columns to the same select, so they come back in the same round trip.
    QString sql = QStringLiteral("select get_lock('") + sqlValue(name) + QStringLiteral("',")
                + sqlNumber(qint64(waitSeconds)) + u')';
    for (const QString &value : alsoRead)
        sql += u',' + value;
    return sql;
}

QString slnoColumnType()
{
    // Parenthesised so it can stand as a value in a select list.
    return QStringLiteral("(select column_type from information_schema.columns where table_schema=database() and "
                          "table_name='circ_slip' and column_name='slno')");
}

QString releaseRunLock(const QString &name)
{
    // "do" runs release_lock without returning its result.
    return QStringLiteral("do release_lock('") + sqlValue(name) + QStringLiteral("')");
}

QString setFingerprint(const QString &unitCode, const QString &productCode)
{
    // Each column in its own field, NULL apart from empty, so no two rows
    // that differ give the same text.
    static const char *const columns[] = {"slno", "agent_code", "agent_name", "agent_loc", "agent_dropping_point",
                                          "agent_route", "agent_current_copies", "agent_max_copies",
                                          "agent_current_bundles", "agent_max_bundles", "created_by",
                                          "created_date", "created_time", "agent_drop_code", "agent_mal_slip"};
    // Each column becomes '=' followed by its value, or '-' when NULL, so NULL and empty text
    // differ.
    QStringList fields;
    for (const char *c : columns)
        fields << QStringLiteral("ifnull(concat('=',%1),'-')").arg(QLatin1String(c));
    const QString where = QStringLiteral(" where unit_code='") + sqlValue(unitCode)
                        + QStringLiteral("' and product_code='") + sqlValue(productCode) + Q;
    // char(31) separates the columns and crc32 hashes each row. Summing the hashes makes the
    // result independent of row order. An empty set gives 0 and 0.
    return QStringLiteral("select count(*),ifnull(sum(crc32(concat_ws(char(31),") + fields.join(u',')
         + QStringLiteral("))),0) from circ_slip") + where;
}

QString runTokenValue(const QString &unitCode, const QString &productCode)
{
    // A parenthesised subquery for use inside another statement; NULL when the set has no run
    // mark.
    return QStringLiteral("(select run_token from circ_slip_run where unit_code='") + sqlValue(unitCode)
         + QStringLiteral("' and product_code='") + sqlValue(productCode) + QStringLiteral("')");
}

QString runMark(const QString &unitCode, const QString &productCode, bool withHistory)
{
    // run_history is selected only when withHistory is set.
    return QStringLiteral("select run_token,run_by,run_at") + (withHistory ? QStringLiteral(",run_history") : QString())
         + QStringLiteral(" from circ_slip_run where unit_code='") + sqlValue(unitCode)
         + QStringLiteral("' and product_code='") + sqlValue(productCode) + Q;
}

QString setMaker(const QString &unitCode, const QString &productCode)
{
    // Gives the present set's row count, largest created_by, and earliest and latest creation
    // stamps. yyyy/mm/dd dates with HH:mm:ss times sort correctly as text.
    return QStringLiteral("select count(*),max(created_by),min(concat(created_date,' ',created_time)),"
                          "max(concat(created_date,' ',created_time)) from circ_slip where unit_code='")
         + sqlValue(unitCode) + QStringLiteral("' and product_code='") + sqlValue(productCode) + Q;
}

QString markRun(const QString &unitCode, const QString &productCode, double createdBy, const QString &stamp,
                const QString &token, bool withHistory)
{
    // A history entry is token|by|stamp; and is escaped as one value: token t, user 12 and stamp s
    // give t|12|s;.
    const QString entry = u'\'' + sqlValue(token + u'|' + sqlNumber(createdBy) + u'|' + stamp + u';') + u'\'';
    // Inserts the set's mark, or on a duplicate key overwrites by, at and token. With history, the
    // new entry goes in front, and run_history is cut to kRunHistoryLength characters, so the
    // oldest entries fall off.
    return QStringLiteral("insert into circ_slip_run (unit_code,product_code,run_by,run_at,run_token")
         + (withHistory ? QStringLiteral(",run_history") : QString()) + QStringLiteral(") values ('")
         + sqlValue(unitCode) + QStringLiteral("','") + sqlValue(productCode) + QStringLiteral("',")
         + sqlNumber(createdBy) + QStringLiteral(",'") + sqlValue(stamp) + QStringLiteral("','") + sqlValue(token)
         + (withHistory ? QStringLiteral("',") + entry : QStringLiteral("'"))
         + QStringLiteral(") on duplicate key update ")
         + (withHistory ? QStringLiteral("run_history=left(concat(") + entry + QStringLiteral(",run_history),")
                              + sqlNumber(qint64(kRunHistoryLength)) + QStringLiteral("),")
                        : QString())
         + QStringLiteral("run_by=") + sqlNumber(createdBy) + QStringLiteral(",run_at='") + sqlValue(stamp)
         + QStringLiteral("',run_token='") + sqlValue(token) + Q;
}

QString killSession(qint64 connectionId)
{
    // Ends the server session with that id; the server rolls back its open transaction and frees
    // its locks.
    return QStringLiteral("kill connection ") + sqlNumber(connectionId);
}

QString sessionAlive(qint64 connectionId)
{
    // 1 while that session still exists on the server, 0 once it is gone.
    return QStringLiteral("select count(*) from information_schema.processlist where id=") + sqlNumber(connectionId);
}

QString clusterMember(const QString &nodeId)
{
    // 1 when the node id is among the cluster's current members, else 0.
    return QStringLiteral("select count(*) from mysql.wsrep_cluster_members where node_uuid='") + sqlValue(nodeId) + Q;
}

QString clusterMembership()
{
    // Returns two rows, one each for the cluster size and the configuration id.
    return QStringLiteral("show status where variable_name in ('wsrep_cluster_size','wsrep_cluster_conf_id')");
}

QString causalReads(bool wait)
{
    // 1 makes this session's reads wait until the node has applied what the cluster has committed;
    // 0 stops that.
    return QStringLiteral("set session wsrep_sync_wait=") + (wait ? u'1' : u'0');
}

int runSessionSeconds(int statementSeconds)
{
    // The session bounds sit five seconds above the statement bound: 30 gives 35.
    return statementSeconds + 5;
}

QString runSessionBounds(int statementSeconds)
{
    const QString seconds = sqlNumber(qint64(runSessionSeconds(statementSeconds)));
    // All three session timeouts get the same value.
    return QStringLiteral("set session wait_timeout=") + seconds + QStringLiteral(",net_read_timeout=") + seconds
         + QStringLiteral(",net_write_timeout=") + seconds;
}

QString runEnded(const QString &lockName)
{
    // Restores the three timeouts and releases the run lock in one statement. Set must assign the
    // release result, so it goes into a user variable.
    return QStringLiteral("set session wait_timeout=default,net_read_timeout=default,net_write_timeout=default,"
                          "@orvanta_released=release_lock('")
         + sqlValue(lockName) + QStringLiteral("')");
}

} // namespace SlipSql
