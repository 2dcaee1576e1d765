// A complete demo root from a seed: properties with Catalan and Spanish names
// and streets, their owners with departments, collection methods, remittance
// codes, bank accounts and receipt concepts, the owners' bank orders, the
// concept names and the remittances. The same seed gives the same files.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <map>

#include "commands.h"
#include "data/definition.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "recman/codes.h"
#include "tool_file.h"

namespace kuv::tools {
namespace {

using namespace recman;

// A small generator of our own, so that a seed gives the same data on every
// machine and library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    // The state starts from the seed times a fixed constant, plus 1. Each call adds a fixed
    // increment to the state and mixes the sum with shifts and multiplications, so the values
    // depend only on the seed and on how many draws came before.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must be positive; the remainder of the 64-bit draw gives 0 to n - 1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // True for about p draws in 100: Percent(40) is true when the draw below 100 is 0 to 39.
    bool Percent(int p) { return Below(100) < p; }
    template <std::size_t N>
    const char* Pick(const std::array<const char*, N>& items) { return items[static_cast<std::size_t>(Below(N))]; }

private:
    std::uint64_t state_;
};

const std::array<const char*, 20> kStreets = {
    "C/ MAJOR", "C/ DE LA DIPUTACIÓ", "AV. DIAGONAL", "PG. DE GRÀCIA", "C/ DEL CARME", "C/ DE SANT PAU",
    "RBLA. DE CATALUNYA", "C/ DE MALLORCA", "C/ D'ARAGÓ", "C/ DE VALÈNCIA", "C/ MAYOR", "AV. CONSTITUCIÓN",
    "C/ DE ALCALÁ", "PZA. DE ESPAÑA", "C/ DELS ÀNGELS", "C/ GRAN VÍA", "C/ DE LA PAU", "C/ DE L'ESGLÉSIA",
    "PG. MARÍTIM", "C/ SANT JOAN"};
const std::array<const char*, 12> kTowns = {
    "08001 BARCELONA", "08201 SABADELL", "08221 TERRASSA", "17001 GIRONA", "25001 LLEIDA", "43001 TARRAGONA",
    "46001 VALÈNCIA", "07001 PALMA", "28001 MADRID", "08301 MATARÓ", "08500 VIC", "43201 REUS"};
const std::array<const char*, 36> kSurnames = {
    "GARCIA", "MARTÍNEZ", "PUIG", "SOLER", "VIDAL", "FERRER", "SERRA", "FONT", "ROCA", "PUJOL", "CASALS", "LÓPEZ",
    "SÁNCHEZ", "PÉREZ", "RODRÍGUEZ", "FERNÁNDEZ", "GÓMEZ", "MARTÍ", "VILA", "RIERA", "COLL", "BOSCH", "MAS",
    "PRAT", "CAMPS", "SALA", "TORRES", "NAVARRO", "RUIZ", "JIMÉNEZ", "CASTELLS", "MIRÓ", "PEÑA", "MUÑOZ",
    "IBÁÑEZ", "GÜELL"};
const std::array<const char*, 26> kGivenNames = {
    "JOSEP", "MARIA", "JOAN", "MONTSERRAT", "JORDI", "NÚRIA", "PERE", "MERCÈ", "ANNA", "CARLES", "LAIA", "MARC",
    "PILAR", "ANTONIO", "CARMEN", "JOSÉ", "FRANCISCO", "ISABEL", "MANUEL", "DOLORES", "ÀLEX", "JÚLIA", "RAMON",
    "TERESA", "AGUSTÍ", "EULÀLIA"};
const std::array<const char*, 8> kConceptNames = {"DESPESES", "F.RESERVA", "ASCENSOR", "AIGUA",
                                                  "CALEFACCIÓ", "DERRAMA", "ASSEGUR.", "NETEJA"};

// One record being built, its fields set by name as a person would type them.
class RecordBuilder {
public:
    // A record starts as recordLength spaces, so any field never set stays blank.
    RecordBuilder(const data::Definition& definition) : definition_(definition), record_(definition.spec.recordLength, ' ') {}
    // Finds the field by name, converts the UTF-8 text to code page 850 and stores it through
    // SetFieldText. An unknown field, or a value the field refuses, is reported on standard error
    // and the build goes on.
    RecordBuilder& Set(const std::string& field, const std::string& utf8) {
        for (const data::Field& f : definition_.fields)
            if (f.name == field) {
                std::string error;
                std::string value = platform::Utf8ToCp850(utf8);
                // Demo texts longer than their field are cut; numbers are not.
                if (f.type == data::Field::Type::Text) value.resize(std::min(value.size(), f.length));
                if (!data::SetFieldText(f, record_, value, error))
                    std::cerr << "kuvdata: demo field " << field << ": " << error << "\n";
                return *this;
            }
        std::cerr << "kuvdata: the definitions have no field " << field << "\n";
        return *this;
    }
    RecordBuilder& Set(const std::string& field, long value) { return Set(field, std::to_string(value)); }
    RecordBuilder& SetCents(const std::string& field, long cents) {
        // Turns cents into a decimal amount: 1207 becomes "12.07" and 5 becomes "0.05".
        return Set(field, std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100));
    }
    // A byte no field format can express (an old record's remittance byte).
    RecordBuilder& SetByte(std::size_t offset, char value) {
        // The byte goes straight into the record at the given offset, bypassing every field
        // format.
        record_[offset] = value;
        return *this;
    }
    const std::string& Record() const { return record_; }

private:
    // Held by reference, so the definition must outlive the builder; here it is the Writer's copy
    // in the map.
    const data::Definition& definition_;
    std::string record_;
};

// n decimal digits, one draw for each.
std::string Digits(Random& r, int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + r.Below(10));
    return d;
}

// A Spanish account in IBAN form, with its check digits.
std::string Iban(Random& r) {
    const std::string bban = Digits(r, 20);
    int remainder = 0;
    // The remainder mod 97 is built digit by digit over the 20 account digits and the fixed
    // suffix, so it never leaves int range. The check is 98 minus the remainder: a remainder of 96
    // gives "02", and a remainder of 0 gives "98".
    for (char c : bban + "142800") remainder = (remainder * 10 + (c - '0')) % 97;
    const int check = 98 - remainder;
    std::string iban = "ES" + std::string(check < 10 ? "0" : "") + std::to_string(check) + bban;
    std::string spaced;
    // A space goes before every fourth character, so the 24 characters become six groups of four.
    for (std::size_t i = 0; i < iban.size(); ++i) spaced += (i && i % 4 == 0 ? " " : "") + std::string(1, iban[i]);
    return spaced;
}

std::string PersonName(Random& r) {
    // The name has the form "SURNAME SURNAME*GIVEN". In about 3 cases in 100 it is replaced by
    // "SURNAME*GIVEN D'" built from fresh draws.
    std::string name = std::string(r.Pick(kSurnames)) + " " + r.Pick(kSurnames) + "*" + r.Pick(kGivenNames);
    if (r.Percent(3)) name = std::string(r.Pick(kSurnames)) + "*" + r.Pick(kGivenNames) + " D'";
    return name;
}

std::string Department(Random& r, int index) {
    // Only index 0 can be a LOCAL, numbered 1 to 3. Most departments are a floor and door such as
    // "3R 2A", with floors 1 to 8 and doors 1 to 4.
    if (index == 0 && r.Percent(40)) return "LOCAL " + std::to_string(1 + r.Below(3));
    if (r.Percent(5)) return "ÀTIC";
    if (r.Percent(5)) return "BAIXOS";
    return std::to_string(1 + r.Below(8)) + "R " + std::to_string(1 + r.Below(4)) + "A";
}

class Writer {
public:
    // Refuses a root where the data file already exists, then creates the file and begins a
    // transaction. Every record of the demo thus goes into one transaction per file, which only
    // Finish commits.
    bool Open(const std::string& root, const std::string& name, std::string& error) {
        names_ = NamesFor(root, name);
        auto d = LoadFields(names_, error);
        if (!d) return false;
        definition = *d;
        if (DataFileExists(names_)) {
            error = names_.dataPath + " exists already: the demo fills only an empty root";
            return false;
        }
        if (!file_.Open(names_, true, error)) return false;
        std::string none;
        return file_.Call(op::kBeginTransaction, none) == 0;
    }
    bool Add(const RecordBuilder& b, std::string& error) {
        std::string record = b.Record();
        std::int16_t st = file_.Call(op::kInsert, record);
        if (st != 0) error = names_.dataPath + ": " + StatusText(st);
        // count includes only inserts that succeeded, for the closing summary.
        count += st == 0 ? 1 : 0;
        return st == 0;
    }
    bool Finish(std::string& error) {
        std::string none;
        std::int16_t st = file_.Call(op::kCommit, none);
        if (st != 0) error = names_.dataPath + ": " + StatusText(st);
        return st == 0;
    }
    data::Definition definition;
    long count = 0;

private:
    DataFileNames names_;
    ToolFile file_;
};

struct ConceptPlan {
    int periodicity = 0;  // 0: the property does not bill it
    long baseCents = 0;
};

}  // namespace

int DemoCommand(const std::string& root, unsigned long long seed, int properties, int owners) {
    // The form selects properties and owners by numbers of three digits.
    if (properties < 1 || properties > 999 || owners < 0 || owners > 500) {
        std::cerr << "kuvdata: --properties takes 1 to 999 and --owners 1 to 500\n";
        return 1;
    }
    ::mkdir((root + "DADES").c_str(), 0777);
    std::string error;
    std::map<std::string, Writer> files;
    // All five files are opened, each required to be new, before any record is drawn.
    for (const char* name : {"THRebut", "TRemeses", "FinquesH", "PropietH", "CobramH"})
        if (!files[name].Open(root, name, error)) {
            std::cerr << "kuvdata: " << error << "\n";
            return 1;
        }
    Random r(seed);
    bool ok = true;
    // Once an add fails, ok stays false and later adds are not attempted, so error keeps the first
    // failure's message.
    auto add = [&](const char* file, const RecordBuilder& b) { ok = ok && files[file].Add(b, error); };

    for (int c = 1; c <= 8; ++c)
        add("THRebut", RecordBuilder(files["THRebut"].definition).Set("concept", c).Set("name", kConceptNames[c - 1]));
    const std::array<const char*, 5> banks = {"SENSE REMESA", "CAIXA DEL PENEDÈS", "BANC DE L'EBRE",
                                              "CAIXA RURAL DEL CAMP", "BANCO DEL TURIA"};
    // Five remittances, codes 0 to 4, each with a 20-digit reference. The owners below are given
    // only codes 01 to 04 in remittance_low.
    for (int code = 0; code < 5; ++code)
        add("TRemeses", RecordBuilder(files["TRemeses"].definition)
                            .Set("code", code)
                            .Set("reference", Digits(r, 20))
                            .Set("name", banks[static_cast<std::size_t>(code)]));

    for (int p = 1; p <= properties && ok; ++p) {
        const std::string street = r.Pick(kStreets);
        const std::string number = std::to_string(1 + r.Below(180));
        const bool person = r.Percent(10);
        const std::string name = person ? PersonName(r) : "C.P. " + street + ", " + number;
        // The first month is 1 for most properties, otherwise 1, 4, 7 or 10. The cycle is 12
        // months for most, otherwise 0 or 6.
        const int firstMonth = r.Percent(80) ? 1 : 1 + 3 * r.Below(4);
        const int cycle = r.Percent(90) ? 12 : (r.Percent(50) ? 0 : 6);
        add("FinquesH", RecordBuilder(files["FinquesH"].definition)
                            .Set("property", p)
                            .Set("name", name)
                            .Set("address1", street + ", " + number)
                            .Set("address2", r.Pick(kTowns))
                            .Set("first_month", firstMonth)
                            .Set("cycle_months", cycle));

        // What the property bills: the same concepts and periods for all its owners.
        std::array<ConceptPlan, 11> plan{};
        // Indexes 1 to 10 match the owner record's concepts c1 to c10, so plan[0] stays unused.
        // Concept 1 is always billed, with the general periodicity of 1, 3 or 6. Concept 2 shares
        // that periodicity at a tenth of concept 1's base. Bases are in cents: 2000 + 100 * 37
        // gives 5700, written 57.00.
        const int general = r.Percent(50) ? 1 : (r.Percent(80) ? 3 : 6);
        plan[1] = {general, 2000 + 100 * r.Below(180)};
        if (r.Percent(40)) plan[2] = {general, plan[1].baseCents / 10};
        if (r.Percent(50)) plan[3] = {3, 1500 + 100 * r.Below(60)};
        if (r.Percent(30)) plan[4] = {2, 1200 + 100 * r.Below(50)};
        if (r.Percent(20)) plan[5] = {r.Percent(50) ? 1 : 4, 3000 + 100 * r.Below(90)};
        if (r.Percent(15)) plan[6] = {12, 10000 + 500 * r.Below(100)};
        if (r.Percent(60)) plan[7] = {12, 5000 + 100 * r.Below(150)};
        if (r.Percent(40)) plan[8] = {1, 800 + 50 * r.Below(40)};
        if (r.Percent(10)) plan[9] = {12, 2500 + 100 * r.Below(50)};
        if (r.Percent(5)) plan[10] = {6, 1000 + 100 * r.Below(30)};

        // About ten owners a property, or about `owners` when asked for.
        const int ownersHere = owners == 0 ? 2 + r.Below(17) : std::max(1, owners / 2 + r.Below(owners + 1));
        for (int o = 0; o < ownersHere && ok; ++o) {
            const int ownerNumber = o + 1;
            const int m = r.Below(100);
            // About 60 owners in 100 get method B, 25 get A and 15 get F. Only B owners get an
            // IBAN and bank orders, and only A owners get method_a_text.
            const char* method = m < 60 ? "B" : m < 85 ? "A" : "F";
            RecordBuilder owner(files["PropietH"].definition);
            owner.Set("property", p)
                .Set("owner", ownerNumber)
                .Set("name", PersonName(r))
                .Set("department", Department(r, o))
                .Set("method", method)
                .Set("remittance_low", std::string(1, '0') + std::to_string(1 + r.Below(4)))
                .Set("remittance_high", "00")
                .Set("iban", method[0] == 'B' ? Iban(r) : "");
            if (method[0] == 'A') owner.Set("method_a_text", r.Percent(50) ? "CAIXA DE L'OFICINA" : "EFECTIU ADMINISTR.");
            if (r.Percent(12)) {
                owner.Set("collection_name", PersonName(r))
                    .Set("address1", std::string(r.Pick(kStreets)) + ", " + std::to_string(1 + r.Below(120)))
                    .Set("address2", r.Pick(kTowns));
            }
            if (r.Percent(4)) owner.Set("free_text", r.Percent(50) ? "COBRAR AL PORTER" : "ENVIAR A L'ADMINISTRADOR");
            // Records written by older programs keep 0 or a blank in the high remittance byte.
            if (r.Percent(8)) owner.SetByte(314, r.Percent(50) ? '\0' : ' ');
            const int moment = r.Below(100);
            owner.Set("moment", moment < 60 ? " " : moment < 80 ? "M" : "V");
            const int share = 50 + r.Below(150);  // per cent of the base amount
            // About 2 owners in 100 bill no concept at all, even though the property does.
            const bool noConcepts = r.Percent(2);
            for (int c = 1; c <= 10; ++c) {
                const std::string k = "c" + std::to_string(c) + "_";
                const ConceptPlan& cp = plan[static_cast<std::size_t>(c)];
                const bool bills = cp.periodicity > 0 && !noConcepts;
                owner.Set(k + "flag", bills ? 1 : 0).Set(k + "periodicity", bills ? cp.periodicity : 0);
                // share (50 to 199) scales each billed base: a base of 2500 cents with share 120
                // gives 3000 cents, written 30.00.
                long cents = bills ? cp.baseCents * share / 100 : 0;
                if (bills && r.Percent(3)) cents = 0;
                owner.SetCents(k + "amount", cents);
                // Only concepts 9 and 10 carry a type: 1 and 2 when billed, 0 otherwise.
                if (c >= 9) owner.Set(k + "type", bills ? c - 8 : 0);
            }
            add("PropietH", owner);
            if (method[0] == 'B') {
                // Each B owner gets one or two orders, numbered in sequence from 1. The kind is P
                // for about 55 in 100, D for 20 and N for 25.
                const int orders = 1 + r.Below(2);
                for (int s = 1; s <= orders; ++s) {
                    const int kind = r.Below(100);
                    add("CobramH", RecordBuilder(files["CobramH"].definition)
                                       .Set("property", p)
                                       .Set("owner", ownerNumber)
                                       .Set("sequence", s)
                                       .Set("kind", kind < 55 ? "P" : kind < 75 ? "D" : "N")
                                       .Set("description", "DOMICILIACIÓ BANCÀRIA"));
                }
            }
        }
    }
    // Commits go through the map in name order and stop at the first failure, after which later
    // files are not committed; if ok is already false, none is.
    for (auto& [name, writer] : files) ok = ok && writer.Finish(error);
    if (!ok) {
        std::cerr << "kuvdata: " << error << "\n";
        return 1;
    }
    std::cout << "kuvdata: demo data in " << root << "DADES: " << files["FinquesH"].count << " properties, "
              << files["PropietH"].count << " owners, " << files["CobramH"].count << " collection orders, "
              << files["THRebut"].count << " concept names, " << files["TRemeses"].count << " remittances\n";
    return 0;
}

}  // namespace kuv::tools
