// Demo data for Orvanta Slips: units, users, products, copy types, editions
// (routes), vehicles, dropping points, agents with Malayalam names and places,
// copy rows and amendments. SQL on standard output, for a schema made by
// db/schema.sql.
//
//   orvanta-demo-data [--scale AGENTS_PER_UNIT] [--units 1..3] [--seed N]

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// An English spelling and its Malayalam counterpart; the generator writes en to the English
// columns and ml to the matching Malayalam columns, so both always name the same person or place.
struct Pair
{
    const char *en;
    const char *ml;
};

// An ordinary agent's name is one of these, drawn uniformly over indexes 0 to 39, placed after an
// initial from kInitials.
const std::array<Pair, 40> kFirstNames{{
    {"Rajan", "രാജൻ"},         {"Suresh", "സുരേഷ്"},      {"Mohanan", "മോഹനൻ"},   {"Bindu", "ബിന്ദു"},
    {"Shaji", "ഷാജി"},          {"Anil", "അനിൽ"},          {"Jose", "ജോസ്"},          {"Muhammed", "മുഹമ്മദ്"},
    {"Latha", "ലത"},           {"Geetha", "ഗീത"},         {"Sunil", "സുനിൽ"},        {"Biju", "ബിജു"},
    {"Sajeev", "സജീവ്"},        {"Thomas", "തോമസ്"},       {"Abdul Rahman", "അബ്ദുൽ റഹ്മാൻ"}, {"Vijayan", "വിജയൻ"},
    {"Radhakrishnan", "രാധാകൃഷ്ണൻ"}, {"Sreekumar", "ശ്രീകുമാർ"}, {"Mini", "മിനി"},       {"Shiny", "ഷൈനി"},
    {"Gopalan", "ഗോപാലൻ"},      {"Babu", "ബാബു"},          {"Ashraf", "അഷ്‌റഫ്"},      {"Varghese", "വർഗീസ്"},
    {"Kunjumon", "കുഞ്ഞുമോൻ"},   {"Prasad", "പ്രസാദ്"},      {"Ramesh", "രമേശ്"},        {"Sasidharan", "ശശിധരൻ"},
    {"Lissy", "ലിസി"},         {"Shibu", "ഷിബു"},         {"Unnikrishnan", "ഉണ്ണികൃഷ്ണൻ"}, {"Haridas", "ഹരിദാസ്"},
    {"Jayan", "ജയൻ"},          {"Sathyan", "സത്യൻ"},      {"Omana", "ഓമന"},          {"Devassy", "ദേവസ്സി"},
    {"Kuriakose", "കുര്യാക്കോസ്"}, {"Aneesh", "അനീഷ്"},       {"Sindhu", "സിന്ധു"},       {"Premachandran", "പ്രേമചന്ദ്രൻ"},
}};

// Put before the first name in both scripts, so "K." with "Rajan" gives "K. Rajan" and the
// Malayalam equivalent built the same way.
const std::array<Pair, 10> kInitials{{
    {"K.", "കെ."}, {"P.", "പി."}, {"M.", "എം."}, {"T.", "ടി."}, {"V.", "വി."},
    {"C.", "സി."}, {"N.", "എൻ."}, {"S.", "എസ്."}, {"A.", "എ."}, {"R.", "ആർ."},
}};

// A few names with quotes, as the agent master really holds them.
const std::array<Pair, 4> kQuotedNames{{
    {"Joseph D'Cruz", "ജോസഫ് ഡിക്രൂസ്"},
    {"Mary D'Souza", "മേരി ഡിസൂസ"},
    {"Thomas O'Neil", "തോമസ് ഒനീൽ"},
    {"D'Silva News Agency", "ഡിസിൽവ ന്യൂസ് ഏജൻസി"},
}};

// The prefix starts every generated code for the unit (KT gives KTR01, KTV01, KTD0001, KT00001),
// while code fills the unit_code columns; the sixteen places supply route, vehicle, drop and agent
// location names.
struct Unit
{
    const char *code;
    const char *prefix;
    const char *name;
    std::array<Pair, 16> places;
};

// Only the first --units entries get editions, vehicles, drops and agents, but all three are
// written to unitmaster.
const std::array<Unit, 3> kUnits{{
    {"KTM", "KT", "Kottayam",
     {{{"Kottayam", "കോട്ടയം"}, {"Changanassery", "ചങ്ങനാശ്ശേരി"}, {"Pala", "പാലാ"}, {"Ettumanoor", "ഏറ്റുമാനൂർ"},
       {"Vaikom", "വൈക്കം"}, {"Kumarakom", "കുമരകം"}, {"Pampady", "പാമ്പാടി"}, {"Kanjirappally", "കാഞ്ഞിരപ്പള്ളി"},
       {"Mundakayam", "മുണ്ടക്കയം"}, {"Erumely", "എരുമേലി"}, {"Thalayolaparambu", "തലയോലപ്പറമ്പ്"},
       {"Kaduthuruthy", "കടുത്തുരുത്തി"}, {"Puthuppally", "പുതുപ്പള്ളി"}, {"Ayarkunnam", "അയർക്കുന്നം"},
       {"Kuravilangad", "കുറവിലങ്ങാട്"}, {"Erattupetta", "ഈരാറ്റുപേട്ട"}}}},
    {"EKM", "EK", "Kochi",
     {{{"Ernakulam", "എറണാകുളം"}, {"Aluva", "ആലുവ"}, {"Angamaly", "അങ്കമാലി"}, {"Perumbavoor", "പെരുമ്പാവൂർ"},
       {"Muvattupuzha", "മൂവാറ്റുപുഴ"}, {"Kothamangalam", "കോതമംഗലം"}, {"Tripunithura", "തൃപ്പൂണിത്തുറ"},
       {"Kakkanad", "കാക്കനാട്"}, {"Edappally", "ഇടപ്പള്ളി"}, {"Fort Kochi", "ഫോർട്ട് കൊച്ചി"},
       {"Vyttila", "വൈറ്റില"}, {"Kalamassery", "കളമശ്ശേരി"}, {"Paravur", "പറവൂർ"}, {"Piravom", "പിറവം"},
       {"Kolenchery", "കോലഞ്ചേരി"}, {"Vypin", "വൈപ്പിൻ"}}}},
    {"TVM", "TV", "Thiruvananthapuram",
     {{{"Thampanoor", "തമ്പാനൂർ"}, {"Attingal", "ആറ്റിങ്ങൽ"}, {"Neyyattinkara", "നെയ്യാറ്റിൻകര"},
       {"Nedumangad", "നെടുമങ്ങാട്"}, {"Varkala", "വർക്കല"}, {"Kazhakkoottam", "കഴക്കൂട്ടം"},
       {"Balaramapuram", "ബാലരാമപുരം"}, {"Kattakada", "കാട്ടാക്കട"}, {"Vizhinjam", "വിഴിഞ്ഞം"},
       {"Pothencode", "പോത്തൻകോട്"}, {"Venjaramoodu", "വെഞ്ഞാറമൂട്"}, {"Kilimanoor", "കിളിമാനൂർ"},
       {"Parassala", "പാറശ്ശാല"}, {"Peroorkada", "പേരൂർക്കട"}, {"Sreekaryam", "ശ്രീകാര്യം"},
       {"Vellayambalam", "വെള്ളയമ്പലം"}}}},
}};

// A drop's name is place(i) plus kind i % 5, so i = 7 in KTM gives place 7, Kanjirappally, with
// kind 2, "Kanjirappally Market".
const std::array<Pair, 5> kDropKinds{{
    {"Junction", "ജംഗ്ഷൻ"}, {"Bus Stand", "ബസ് സ്റ്റാൻഡ്"}, {"Market", "മാർക്കറ്റ്"},
    {"Church Road", "പള്ളി റോഡ്"}, {"Temple Road", "അമ്പലം റോഡ്"},
}};

// The daily family shares the daily editions, drops and vehicles; the flash
// edition has its own; the weekly WKY half and half (see below).
const char *const kDailyFamily[] = {"DLY", "WKY", "WKLY", "MS10", "FM"};

// Doubles each single quote and each backslash inside the quotes, so D'Cruz becomes 'D''Cruz';
// NULL and numbers are passed to join unquoted, never through here.
std::string q(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "''";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + "'";
}

// Zero-fills on the left: pad(7, 4) is "0007"; a number already wider comes back unchanged, so
// pad(12345, 4) is "12345".
std::string pad(int n, int width)
{
    std::string s = std::to_string(n);
    // The comparison is made in int so that width - s.size() is only computed when it is positive,
    // never wrapping as an unsigned value.
    return std::string(width > int(s.size()) ? width - s.size() : 0, '0') + s;
}

// Collects rows of one table and writes them as multi-row INSERTs.
class Inserter
{
public:
    Inserter(std::string table, std::string columns) : m_head("INSERT INTO " + table + " (" + columns + ") VALUES\n") {}
    // Rows still buffered are written when the Inserter leaves scope, and destruction runs in
    // reverse order of declaration, so in the user block unitaccess is written first, then
    // userdetails, then usergroups.
    ~Inserter() { flush(); }
    void row(const std::string &values)
    {
        m_rows.push_back("(" + values + ")");
        // Bounds each statement at 500 rows: 1,200 rows become INSERTs of 500, 500 and 200.
        if (m_rows.size() >= 500)
            flush();
    }
    void flush()
    {
        // An empty buffer writes nothing, so a table with no rows never gets an INSERT without
        // VALUES.
        if (m_rows.empty())
            return;
        std::fputs(m_head.c_str(), stdout);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            std::fputs(m_rows[i].c_str(), stdout);
            // Rows are separated by ",\n" and the last ends with ";\n", closing the statement.
            std::fputs(i + 1 < m_rows.size() ? ",\n" : ";\n", stdout);
        }
        m_rows.clear();
    }

private:
    // The "INSERT INTO table (columns) VALUES" text, repeated at the start of every flushed batch.
    std::string m_head;
    std::vector<std::string> m_rows;
};

// Joins already formatted SQL values with bare commas and quotes nothing itself; a comma is added
// only once out holds text.
std::string join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty())
            out += ',';
        out += p;
    }
    return out;
}

// Its 2 becomes the exit status for an unknown option, an option lacking its value, or a value out
// of range.
int usage()
{
    std::fprintf(stderr, "usage: orvanta-demo-data [--scale AGENTS_PER_UNIT] [--units 1..3] [--seed N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // A fixed default seed means the same arguments give the same SQL on one build, as every
    // random value comes from one mt19937.
    int scale = 2000, units = 3;
    unsigned seed = 20261212;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // An option given last with no value falls through to usage; a non-numeric value parses to
        // 0, which the range check below refuses.
        if (!std::strcmp(a, "--scale") && i + 1 < argc)
            scale = std::atoi(argv[++i]);
        else if (!std::strcmp(a, "--units") && i + 1 < argc)
            units = std::atoi(argv[++i]);
        else if (!std::strcmp(a, "--seed") && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else
            return usage();
    }
    // Scale may reach 999,999, but agent codes are padded to five digits only, so above 99,999
    // they run to six.
    if (scale < 1 || scale > 999999 || units < 1 || units > 3)
        return usage();

    std::mt19937 rng(seed);
    // Every draw consumes the one generator, so adding, removing or reordering any chance or
    // between call changes all data after it for the same seed; between includes both ends.
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // utf8mb4 carries the Malayalam text; autocommit off keeps everything in one transaction ended
    // by the closing COMMIT.
    std::puts("SET NAMES utf8mb4;\nSET autocommit=0;\nSET unique_checks=0;");

    {
        Inserter u("orvanta.unitmaster", "unit_code,unit_name,unit_app_circ,unit_priority");
        for (int i = 0; i < 3; ++i)
            u.row(join({q(kUnits[i].code), q(kUnits[i].name), i < units ? "0" : "1", std::to_string(i + 1)}));
        u.row(join({q("KKD"), q("Kozhikode"), "1", "9"}));
    }
    {
        Inserter g("orvanta.usergroups", "user_group_code,user_group_name");
        g.row("'G01','Circulation'");
        g.row("'G02','Administration'");
        g.row("'G03','Dispatch'");
        Inserter us("orvanta.userdetails",
                    "user_id,user_name,user_password,user_group_code,user_type,user_login_circ");
        us.row("1,'admin','admin','G02',0,1");
        us.row("2,'clerk','clerk','G01',0,1");
        us.row("3,'super','super','G03',1,1");
        us.row("4,'retired','retired','G01',0,0");
        // Users 1 and 3 get all four units, user 2 KTM and EKM, user 4 only KTM.
        Inserter ua("orvanta.unitaccess", "unit_code,user_id");
        for (const char *unit : {"KTM", "EKM", "TVM", "KKD"}) {
            ua.row(std::string("'") + unit + "',1");
            ua.row(std::string("'") + unit + "',3");
        }
        ua.row("'KTM',2");
        ua.row("'EKM',2");
        ua.row("'KTM',4");
    }

    // Until here tables are named with the orvanta schema; every unqualified table from here goes
    // to the database selected by this USE.
    std::puts("USE circulation1213;");
    {
        Inserter p("productmaster",
                   "product_code,product_name,product_bonus_copy,product_isvisible,product_active,product_priority");
        // MS10's bonus copy is NULL and EVE alone has product_active 1; EVE gets no editions,
        // drops or agents below.
        p.row("'DLY','Orvanta Daily',50,0,0,1");
        p.row("'FSH','Orvanta Flash',0,0,0,2");
        p.row("'WKY','Orvanta Weekly Kerala',10,0,0,3");
        p.row("'WKLY','Orvanta Weekly',20,0,0,4");
        p.row("'MS10','Monthly Special',NULL,0,0,5");
        p.row("'FM','Family Magazine',15,0,0,6");
        p.row("'EVE','Evening Edition (closed)',0,0,1,7");
        Inserter s("schemecombination", "comb_code,comb_scheme_code,comb_product_code,comb_combination");
        s.row("'CMB0000001','SCH00000001','DLY','Daily + Weekly Supplement'");
        s.row("'CMB0000002','SCH00000001','FSH','Flash (single)'");
        s.row("'CMB0000003','SCH00000001','WKLY','Weekly with Daily'");
        s.row("'CMB0000004','SCH00000001','FM','Magazine + Daily'");
        s.row("'CMB0000005','SCH00000002','DLY','Daily + Family Magazine'");
        // The codes are not consecutive (CP00000021 follows CP00000003); the agent copy rows below
        // use exactly these six, and only Exchange has copy_type 1.
        Inserter c("copytypemaster", "copy_code,copy_name,copy_type");
        c.row("'CP00000001','Paid copies',0");
        c.row("'CP00000002','Complimentary',0");
        c.row("'CP00000003','Agent copy',0");
        c.row("'CP00000021','Promotion',0");
        c.row("'CP00000005','Sponsored',0");
        c.row("'CP00000009','Exchange',1");
    }

    // Scale 2000 gives 50 daily drops; any scale below 1,600 gets the floor of 40.
    const int dailyDrops = std::max(40, scale / 40);
    const int routes = 8, dailyVehicles = 6;
    // Runs on across units, so agent_slno is unique over the whole output while agent codes
    // restart at 00001 under each unit's prefix.
    int slno = 0;

    for (int ui = 0; ui < units; ++ui) {
        const Unit &unit = kUnits[ui];
        const std::string U = unit.code, X = unit.prefix;
        // Wraps the index modulo 16, so place(17) is place(1).
        auto place = [&](int i) { return unit.places[i % unit.places.size()]; };

        Inserter ed("circ_edition", "edition_code,edition_name,edition_master_edition,edition_product_code");
        // Each route is written once per product of kDailyFamily, so KTR01 has five rows; route r
        // is named from places 2r and 2r+1, r = 1 in KTM giving "Pala - Ettumanoor Route" and r =
        // 8 wrapping to "Kottayam - Changanassery Route".
        for (int r = 1; r <= routes; ++r) {
            const std::string name = std::string(place(r * 2).en) + " - " + place(r * 2 + 1).en + " Route";
            for (const char *p : kDailyFamily)
                ed.row(join({q(X + "R" + pad(r, 2)), q(name), q(U), q(p)}));
        }
        for (int r = 1; r <= 3; ++r)
            ed.row(join({q(X + "F" + pad(r, 2)), q(std::string(place(r).en) + " Flash Route"), q(U), q("FSH")}));
        // Flushed now so each unit's tables come out as editions, vehicles, drops, then agents;
        // left to the destructors at the end of the loop body, editions would be written last.
        ed.flush();

        Inserter ve("circ_vehiclemaster", "vehicle_code,vehicle_name,vehicle_product_code,unit_code");
        // For KTM, v = 1 gives "KL-05-B 1137 Ettumanoor": 5 + 2 × unit index, the letter after 'A'
        // by v, 1000 + 137v, and place 3v.
        for (int v = 1; v <= dailyVehicles; ++v)
            ve.row(join({q(X + "V" + pad(v, 2)),
                         q("KL-" + pad(5 + ui * 2, 2) + "-" + std::string(1, char('A' + v)) + " " +
                           std::to_string(1000 + v * 137) + " " + place(v * 3).en),
                         q("DLY"), q(U)}));
        for (int v = 1; v <= 2; ++v)
            ve.row(join({q(X + "FV" + std::to_string(v)), q("Flash Van " + std::to_string(v) + " " + place(v).en),
                         q("FSH"), q(U)}));
        ve.flush();

        Inserter dp("circ_droppingpoint",
                    "drop_code,unit_code,drop_product_code,drop_name,drop_mal_drop_point,drop_priority,drop_vehicle,"
                    "drop_route");
        auto dropRow = [&](const std::string &code, const char *product, int i, int priority,
                           const std::string &vehicle, const std::string &route) {
            const Pair pl = place(i), kind = kDropKinds[i % kDropKinds.size()];
            dp.row(join({q(code), q(U), q(product), q(std::string(pl.en) + " " + kind.en),
                         q(std::string(pl.ml) + " " + kind.ml), std::to_string(priority), q(vehicle), q(route)}));
        };
        for (int d = 1; d <= dailyDrops; ++d) {
            // With 50 drops, d = 1 to 9 give vehicle V01 and d = 10 gives V02 (54 / 50 = 1);
            // routes split the same way, d = 8 being the first on R02 (56 / 50 = 1).
            const int block = (d - 1) * dailyVehicles / dailyDrops; // vehicles serve consecutive drops
            dropRow(X + "D" + pad(d, 4), "DLY", d, d * 10, X + "V" + pad(block + 1, 2),
                    X + "R" + pad((d - 1) * routes / dailyDrops + 1, 2));
        }
        // One daily drop without a vehicle record and one without an edition,
        // as real masters have: the prints' joins treat them differently.
        dropRow(X + "D9998", "DLY", 3, 99980, X + "V99", X + "R01");
        dropRow(X + "D9999", "DLY", 4, 99990, X + "V01", X + "R99");
        // Drops FD001 to FD005 use van 1 and FD006 to FD010 van 2; routes go F01 for drops 1 to 4,
        // F02 for 5 to 7, F03 for 8 to 10.
        for (int d = 1; d <= 10; ++d)
            dropRow(X + "FD" + pad(d, 3), "FSH", d + 5, d * 10, X + "FV" + std::to_string((d - 1) / 5 + 1),
                    X + "F" + pad((d - 1) * 3 / 10 + 1, 2));
        // WKY counts its agents by its own drops but selects them by the daily
        // drops; half its agents sit at WKY drops.
        for (int d = 1; d <= 10; ++d)
            dropRow(X + "WD" + pad(d, 3), "WKY", d + 7, d * 10, X + "V" + pad((d - 1) % dailyVehicles + 1, 2),
                    X + "R" + pad((d - 1) % routes + 1, 2));
        dp.flush();

        // All four flush at 500 rows and flush what remains when each unit's loop body ends, in
        // reverse order: amendments, copies, details, then master.
        Inserter am("circ_agmaster",
                    "agent_slno,unit_code,agent_name,agent_location,agent_mal_name,agent_mal_loc,agent_mal_slip");
        Inserter ad("circ_agdetails",
                    "agent_code,agent_serialno,unit_code,agent_product_code,agent_edition_code,agent_drop_code,"
                    "agent_mal_location,agent_disabled,agent_slip,agent_use_flag");
        Inserter ac("circ_ag_copy", "agent_serialno,agent_code,agent_product_code,agent_copy_type,agent_current_copy");
        Inserter amd("amendment", "amendment_agent_code,amendment_agent_serialno,amendment_product_code,unit_code,"
                                  "amendment_date,created_time");

        for (int a = 1; a <= scale; ++a) {
            ++slno;
            const std::string code = X + pad(a, 5);
            // The agent's location is drawn over all sixteen places, apart from the drop it is
            // assigned.
            const Pair loc = place(between(0, 15));
            std::string en, ml;
            // Agents 13, 110, 207 and on take a quoted name, cycling by a / 97: 13 gives Joseph
            // D'Cruz, 110 Mary D'Souza; these names carry no initial.
            if (a % 97 == 13) {
                const Pair n = kQuotedNames[(a / 97) % kQuotedNames.size()];
                en = n.en;
                ml = n.ml;
            } else {
                const Pair f = kFirstNames[between(0, int(kFirstNames.size()) - 1)];
                const Pair i = kInitials[between(0, int(kInitials.size()) - 1)];
                en = std::string(i.en) + " " + f.en;
                ml = std::string(i.ml) + " " + f.ml;
            }
            // NULL for 2% of agents, otherwise 1 for 80% of the rest and 0 for the others; the
            // second draw happens only when the first fails.
            const std::string malSlip = chance(0.02) ? "NULL" : (chance(0.8) ? "1" : "0");
            am.row(join({std::to_string(slno), q(U), q(en), q(loc.en), q(ml), q(loc.ml), malSlip}));

            // Spreads agents evenly over the daily drops: scale 2000 with 50 drops puts 40 agents
            // on each, agent 41 being the first on drop 2.
            const int drop = (a - 1) * dailyDrops / scale + 1;
            const std::string dailyDrop = X + "D" + pad(drop, 4);
            // Uses the drop loop's own route formula, so an agent's edition is always the route
            // its daily drop was given.
            const std::string dailyRoute = X + "R" + pad((drop - 1) * routes / dailyDrops + 1, 2);

            auto addProduct = [&](const char *product, const std::string &dropCode, const std::string &edition,
                                  int scaleDown) {
                // Drawn independently, in column order: agent_disabled 2%, agent_slip 2%,
                // agent_use_flag 1%.
                const std::string flags = join({chance(0.02) ? "1" : "0", chance(0.02) ? "1" : "0",
                                                chance(0.01) ? "1" : "0"});
                ad.row(join({q(code), std::to_string(slno), q(U), q(product), q(edition), q(dropCode), q(loc.ml),
                             flags}));
                auto copy = [&](const char *type, int n) {
                    ac.row(join({std::to_string(slno), q(code), q(product), q(type), std::to_string(n)}));
                };
                const double r = std::uniform_real_distribution<double>(0, 1)(rng);
                // 60% of rows get 5 to 40 paid copies, 30% 40 to 120, 10% 120 to 400; dividing by
                // scaleDown keeps at least 1, so 100 at 3 gives 33 and 2 at 5 gives 1.
                int paid = r < 0.6 ? between(5, 40) : r < 0.9 ? between(40, 120) : between(120, 400);
                paid = std::max(1, paid / scaleDown);
                // 2% of rows carry a paid-copy row of 0 rather than none; every other copy type
                // appears only when its own chance succeeds.
                copy("CP00000001", chance(0.02) ? 0 : paid);
                if (chance(0.10)) copy("CP00000002", between(1, 3));
                if (chance(0.30)) copy("CP00000003", 1);
                if (chance(0.05)) copy("CP00000021", between(2, 10));
                if (chance(0.05)) copy("CP00000005", between(5, 20));
                if (chance(0.03)) copy("CP00000009", 2);
            };
            // Agents 7, 69 and so on (odd) go to D9998, agents 38, 100 and so on (even) to D9999,
            // still with their computed route; of the rest, 3% get no DLY row.
            if (a % 31 == 7) // a few agents at the daily drops with odd masters
                addProduct("DLY", X + (a % 2 ? "D9998" : "D9999"), dailyRoute, 1);
            else if (!chance(0.03))
                addProduct("DLY", dailyDrop, dailyRoute, 1);
            if (chance(0.25)) {
                // The flash drop index uses the same split as the flash drop loop, so the F route
                // chosen here matches the one that drop carries.
                const int fd = (a - 1) * 10 / scale + 1;
                addProduct("FSH", X + "FD" + pad(fd, 3), X + "F" + pad((fd - 1) * 3 / 10 + 1, 2), 4);
            }
            if (chance(0.15)) {
                // Odd agents go to a WKY drop, even ones to their daily drop; both use the daily
                // route as edition.
                if (a % 2)
                    addProduct("WKY", X + "WD" + pad((a - 1) * 10 / scale + 1, 3), dailyRoute, 3);
                else
                    addProduct("WKY", dailyDrop, dailyRoute, 3);
            }
            if (chance(0.40)) addProduct("WKLY", dailyDrop, dailyRoute, 3);
            if (chance(0.15)) addProduct("MS10", dailyDrop, dailyRoute, 5);
            if (chance(0.10)) addProduct("FM", dailyDrop, dailyRoute, 5);

            if (chance(0.04)) {
                // Dated 0 to 3 days before the server's current date, at a time from 06:00:00 to
                // 21:59:59; the product is DLY or WKLY, drawn apart from the products the agent
                // holds.
                const int days = between(0, 3);
                char time[16];
                // Sixteen bytes hold the ten-character quoted time and its terminator.
                std::snprintf(time, sizeof time, "'%02d:%02d:%02d'", between(6, 21), between(0, 59), between(0, 59));
                amd.row(join({q(code), std::to_string(slno), q(chance(0.8) ? "DLY" : "WKLY"), q(U),
                              "CURDATE() - INTERVAL " + std::to_string(days) + " DAY", time}));
            }
        }
    }
    // Every Inserter has been destroyed, and so flushed, by this point, as each lives in an inner
    // block or the loop body.
    std::puts("COMMIT;");
    return 0;
}
