// A labelled address book for measuring and testing duplicate matching: people
// of several locales (English, German, French, Spanish, Nordic names with their
// accents; e-mail addresses, phones in national and international notation,
// postal addresses), 15% of them entered again 1 to 3 times the way people
// really enter them again (each copy with one kind of noise), and look-alikes
// that are different people (namesakes, family members sharing an e-mail or a
// phone, colleagues at one company). Each record comes with its label: the
// person it belongs to, the noise it was entered with and what look-alike the
// person is. The same seed gives the same records in the same order.
//
// The org's home country is the US: its numbers are written in national or
// international notation, every other country's in international notation.
#pragma once

#include "CxText.h"
#include "SFRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace testsupport {

// The kinds of re-entry a record can carry. Run draws a copy's noise as 1 + Uniform(nzCount - 1),
// so nzOriginal marks only a person's first record, and nzTwoAtOnce draws its two parts from
// nzEmailCaseOrMissing up to nzMovedAddress. Both draws depend on the numeric order here, and so
// does NoiseName's table. Adding or moving a kind therefore changes which kinds can be drawn and
// the records a given seed gives.
enum TNoise : uint8_t {
    nzOriginal, // the person's first record
    nzExactCopy,
    nzEmailCaseOrMissing,
    nzNameTypo,
    nzNickname,
    nzAccentsDropped,
    nzExtraBlank,
    nzMiddleInitial,
    nzSwapped,
    nzPhoneWritten,
    nzCapitals,
    nzMovedAddress,
    nzTwoAtOnce,
    nzCount
};

// Indexed by the enum's value, so the names must stay in the enum's order. A value outside the
// enum gives "?" and does not read past the table.
inline const char* NoiseName(TNoise noise) {
    static const char* const names[nzCount] = {
        "original",      "exact copy",     "e-mail case/missing",
        "name typo",     "nickname",       "accents dropped",
        "extra blank",   "middle initial", "first/last swapped",
        "phone written", "capitals",       "moved address",
        "two at once"};
    return noise < nzCount ? names[noise] : "?";
}

// laNone is the kind of every person NewPerson makes. Run gives the other three kinds about 3% of
// new people each, once more than ten people exist.
enum TLookAlike : uint8_t { laNone, laNamesake, laFamily, laColleague, laCount };

// Same scheme as NoiseName: one name per enum value, in enum order, and "?" for anything else.
inline const char* LookAlikeName(TLookAlike kind) {
    static const char* const names[laCount] = {"none", "namesake", "family", "colleague"};
    return kind < laCount ? names[kind] : "?";
}

// person is the index of the person in Run's creation order, so records with equal person are
// entries of the same person. lookAlike is that person's own kind, not a relation between this
// record and another. A look-alike's records carry the kind, and the person it resembles keeps
// laNone.
struct TContactLabel {
    uint32_t person = 0;
    TNoise noise = nzOriginal;
    TLookAlike lookAlike = laNone; // of the person
};

// Run first makes people, then lists the entries for each one: the original and, for some people,
// noisy copies. It shuffles the list, and Make builds each record by applying the entry's noise to
// a draft and writing it with Fill. Every random choice comes from m_rng in one fixed order of
// calls, so a seed repeats its output with the same standard library. m_Mails is shared across all
// people and keeps each generated e-mail address distinct.
class TLabelledContacts {
public:
    using TSink = std::function<void(const SFAddrRec&, const TContactLabel&)>;

    // About count records (exactly count), passed to sink in collection order.
    static void Generate(size_t count, uint32_t seed, const TSink& sink) {
        // A fresh generator per call, so neither the random state nor the set of addresses handed
        // out carries over from an earlier call with the same seed.
        TLabelledContacts gen(seed);
        gen.Run(count, sink);
    }

private:
    // Each name, street or city list is a pointer with its element count, filled by TS_N. tld
    // names company domains and the namesake domain "mail.<tld>". country is written only for
    // records that have a street. freeMail is the domain of addresses that are not at a company.
    struct TLocale {
        const char* const* male;
        size_t nMale;
        const char* const* female;
        size_t nFemale;
        const char* const* last;
        size_t nLast;
        const char* tld;
        const char* country;
        const char* const* streets;
        size_t nStreets;
        const char* const* cities;
        size_t nCities;
        const char* freeMail;
        int dial; // country calling code
    };

    // Zero phone or mobile, an empty email and an empty street each mean the record has none.
    // company is an index below m_nCompanies, and records with the same index share a company
    // domain.
    struct TPerson {
        uint8_t locale = 0;
        TLookAlike lookAlike = laNone;
        std::string first, middle, last, email, department, title;
        uint64_t phone = 0, mobile = 0; // national significant numbers
        std::string street, city, postal;
        uint32_t company = 0;
    };

    // a and b matter only when noise is nzTwoAtOnce. In every other entry they are nzOriginal and
    // Make ignores them.
    struct TEntry {
        uint32_t person;
        TNoise noise;
        TNoise a, b; // the two kinds of nzTwoAtOnce
    };

    // The whole output depends only on this seed and on the order in which the members below draw
    // from m_rng.
    explicit TLabelledContacts(uint32_t seed) : m_rng(seed) {}

    // ---- tables (common names of each locale, written for this purpose) ----

    static const TLocale& Locale(size_t i) {
        // i must be below 5. The index order (0 US, 1 Germany, 2 France, 3 Spain, 4 Sweden) is
        // also the meaning of the locale numbers that NewPhone, PhoneText, NewStreet and NewPerson
        // switch on. Accented names are stored as UTF-8, and DropAccents and Capitals rely on
        // that.
        static const char* const enMale[] = {
            "James",     "Robert",   "John",    "Michael",     "William",  "David",   "Richard",
            "Joseph",    "Thomas",   "Charles", "Christopher", "Daniel",   "Matthew", "Anthony",
            "Steven",    "Andrew",   "Joshua",  "Kenneth",     "Kevin",    "Brian",   "Edward",
            "Ronald",    "Timothy",  "Jeffrey", "Nicholas",    "Benjamin", "Samuel",  "Patrick",
            "Alexander", "Jonathan", "Peter",   "Henry",       "Gregory",  "Raymond", "Dennis",
            "Walter",    "Harold",   "Douglas", "Arthur",      "Lawrence", "Gerald",  "Philip"};
        static const char* const enFemale[] = {
            "Mary",      "Patricia",  "Jennifer", "Linda",     "Elizabeth", "Barbara",  "Susan",
            "Jessica",   "Sarah",     "Karen",    "Nancy",     "Margaret",  "Lisa",     "Dorothy",
            "Sandra",    "Ashley",    "Kimberly", "Donna",     "Emily",     "Michelle", "Carol",
            "Amanda",    "Melissa",   "Deborah",  "Stephanie", "Rebecca",   "Laura",    "Helen",
            "Katherine", "Christine", "Victoria", "Abigail",   "Judith",    "Megan",    "Olivia",
            "Cynthia",   "Pamela",    "Samantha", "Heather",   "Theresa",   "Gloria",   "Evelyn"};
        static const char* const enLast[] = {
            "Smith",    "Johnson",  "Williams",   "Brown",     "Jones",      "Miller",   "Davis",
            "Wilson",   "Anderson", "Taylor",     "Moore",     "Jackson",    "White",    "Harris",
            "Clark",    "Lewis",    "Robinson",   "Walker",    "Young",      "Allen",    "King",
            "Wright",   "Scott",    "Hill",       "Green",     "Adams",      "Baker",    "Nelson",
            "Hall",     "Campbell", "Mitchell",   "Carter",    "Roberts",    "Phillips", "Evans",
            "Turner",   "Parker",   "Collins",    "Edwards",   "Stewart",    "Morris",   "Murphy",
            "Cook",     "Rogers",   "Morgan",     "Cooper",    "Peterson",   "Bailey",   "Reed",
            "Kelly",    "Howard",   "Cox",        "Ward",      "Richardson", "Watson",   "Brooks",
            "Wood",     "Bennett",  "Gray",       "Hughes",    "Price",      "Sanders",  "Myers",
            "Long",     "Ross",     "Foster",     "Powell",    "Jenkins",    "Perry",    "Russell",
            "Sullivan", "Bell",     "Coleman",    "Butler",    "Henderson",  "Barnes",   "Fisher",
            "Vaughn",   "Hayes",    "Myles",      "Graham",    "Wallace",    "West",     "Cole",
            "O'Brien",  "McCarthy", "Fitzgerald", "Gallagher", "Doyle",      "Quinn",    "Byrne"};
        static const char* const enStreets[] = {
            "Main Street", "Oak Avenue",     "Maple Drive", "Park Road",   "Cedar Lane",
            "Elm Street",  "Lake View Road", "Hill Street", "Church Road", "Washington Avenue"};
        static const char* const enCities[] = {"New York",  "Chicago", "Boston",  "Seattle",
                                               "Denver",    "Austin",  "Atlanta", "Portland",
                                               "San Diego", "Phoenix"};
        static const char* const deMale[] = {
            "Jürgen",   "Jörg",     "Günter",    "Stefan",   "Thomas",    "Michael", "Andreas",
            "Matthias", "Wolfgang", "Klaus",     "Uwe",      "Björn",     "Lukas",   "Maximilian",
            "Tobias",   "Florian",  "Sebastian", "Johannes", "Friedrich", "Dieter",  "Horst",
            "Rüdiger",  "Ralf",     "Holger",    "Dirk",     "Sören",     "Jens",    "Volker"};
        static const char* const deFemale[] = {
            "Käthe",     "Jutta",     "Ursula",    "Sabine",  "Monika",    "Petra",   "Brigitte",
            "Renate",    "Gisela",    "Ute",       "Susanne", "Katharina", "Anja",    "Birgit",
            "Doris",     "Heike",     "Lena",      "Sophie",  "Lea",       "Marlene", "Bärbel",
            "Elisabeth", "Margarete", "Hannelore", "Jördis",  "Silke",     "Dörte",   "Annegret"};
        static const char* const deLast[] = {
            "Müller",   "Schmidt", "Schneider", "Fischer", "Weber",    "Meyer",      "Wagner",
            "Becker",   "Schulz",  "Hoffmann",  "Schäfer", "Koch",     "Bauer",      "Richter",
            "Klein",    "Wolf",    "Schröder",  "Neumann", "Schwarz",  "Zimmermann", "Braun",
            "Krüger",   "Hofmann", "Hartmann",  "Lange",   "Schmitt",  "Werner",     "Schmitz",
            "Krause",   "Meier",   "Lehmann",   "Köhler",  "Herrmann", "König",      "Walter",
            "Huber",    "Kaiser",  "Fuchs",     "Peters",  "Scholz",   "Möller",     "Weiß",
            "Jung",     "Hahn",    "Schubert",  "Vogel",   "Keller",   "Günther",    "Berger",
            "Winkler",  "Roth",    "Beck",      "Lorenz",  "Baumann",  "Franke",     "Albrecht",
            "Böhm",     "Winter",  "Krämer",    "Vogt",    "Jäger",    "Groß",       "Seidel",
            "Heinrich", "Brandt",  "Haas",      "Schulte", "Dietrich", "Engel",      "Kühn"};
        static const char* const deStreets[] = {"Hauptstraße", "Bahnhofstraße", "Gartenstraße",
                                                "Schulstraße", "Lindenweg",     "Bergstraße",
                                                "Kirchplatz",  "Mühlenweg"};
        static const char* const deCities[] = {"Berlin",    "Hamburg",   "München",    "Köln",
                                               "Frankfurt", "Stuttgart", "Düsseldorf", "Leipzig"};
        static const char* const frMale[] = {
            "Jean",   "Pierre",  "Michel",  "André",    "Philippe",  "René",     "Louis",
            "Alain",  "Jacques", "Bernard", "François", "Gérard",    "Frédéric", "Stéphane",
            "Jérôme", "Thierry", "Hervé",   "Benoît",   "Sébastien", "Nicolas",  "Olivier",
            "Julien", "Mathieu", "Rémi",    "Cédric",   "Aurélien",  "Grégoire", "Noël"};
        static const char* const frFemale[] = {
            "Marie",     "Nathalie",  "Isabelle", "Sylvie",   "Catherine", "Françoise", "Valérie",
            "Christine", "Monique",   "Sophie",   "Céline",   "Élodie",    "Amélie",    "Camille",
            "Léa",       "Chloé",     "Manon",    "Inès",     "Zoé",       "Gaëlle",    "Agnès",
            "Mélanie",   "Véronique", "Hélène",   "Brigitte", "Anaïs",     "Margaux",   "Océane"};
        static const char* const frLast[] = {
            "Martin",    "Bernard",  "Dubois",   "Thomas",  "Robert",   "Richard",  "Petit",
            "Durand",    "Leroy",    "Moreau",   "Simon",   "Laurent",  "Lefèvre",  "Michel",
            "David",     "Bertrand", "Roux",     "Vincent", "Fournier", "Morel",    "Girard",
            "André",     "Mercier",  "Dupont",   "Lambert", "Bonnet",   "François", "Legrand",
            "Garnier",   "Faure",    "Rousseau", "Blanc",   "Guérin",   "Henry",    "Roussel",
            "Perrin",    "Morin",    "Mathieu",  "Clément", "Gauthier", "Dumont",   "Fontaine",
            "Chevalier", "Robin",    "Masson",   "Boyer",   "Denis",    "Lemaire",  "Duval",
            "Joly",      "Roche",    "Noël",     "Lucas",   "Meunier",  "Marchand", "Dufour",
            "Blanchard", "Barbier",  "Brun",     "Dumas",   "Brunet",   "Leroux",   "Colin",
            "Renard",    "Arnaud",   "Caron",    "Giraud",  "Leclerc",  "Vidal",    "Bourgeois",
            "Lemoine",   "Picard",   "Prévost",  "Ménard",  "Benoît",   "Rivière",  "Le Gall"};
        static const char* const frStreets[] = {
            "rue de la Paix",  "rue Victor Hugo",        "avenue Jean Jaurès", "boulevard Voltaire",
            "rue de l'Église", "place de la République", "rue des Écoles"};
        static const char* const frCities[] = {"Paris",  "Lyon",     "Marseille", "Toulouse",
                                               "Nantes", "Bordeaux", "Lille",     "Besançon"};
        static const char* const esMale[] = {
            "José",     "Antonio", "Juan",   "Manuel", "Francisco", "Luis",      "Javier",
            "Miguel",   "Ángel",   "Jesús",  "Carlos", "Pedro",     "Alejandro", "Rafael",
            "Fernando", "Pablo",   "Sergio", "Jorge",  "Alberto",   "Raúl",      "Andrés",
            "Óscar",    "Víctor",  "Álvaro", "Adrián", "Rubén",     "Iván",      "Ramón"};
        static const char* const esFemale[] = {
            "María",  "Carmen", "Ana",      "Isabel", "Dolores",    "Pilar",   "Teresa",
            "Rosa",   "Josefa", "Cristina", "Lucía",  "Mercedes",   "Marta",   "Elena",
            "Raquel", "Sofía",  "Paula",    "Inés",   "Beatriz",    "Begoña",  "Nuria",
            "Mónica", "Silvia", "Rocío",    "Ángela", "Concepción", "Yolanda", "Montserrat"};
        static const char* const esLast[] = {
            "García",   "Rodríguez", "González", "Fernández", "López",   "Martínez",  "Sánchez",
            "Pérez",    "Gómez",     "Martín",   "Jiménez",   "Ruiz",    "Hernández", "Díaz",
            "Moreno",   "Muñoz",     "Álvarez",  "Romero",    "Alonso",  "Gutiérrez", "Navarro",
            "Torres",   "Domínguez", "Vázquez",  "Ramos",     "Gil",     "Ramírez",   "Serrano",
            "Blanco",   "Molina",    "Morales",  "Suárez",    "Ortega",  "Delgado",   "Castro",
            "Ortiz",    "Rubio",     "Marín",    "Sanz",      "Núñez",   "Iglesias",  "Medina",
            "Garrido",  "Cortés",    "Castillo", "Santos",    "Lozano",  "Guerrero",  "Cano",
            "Prieto",   "Méndez",    "Cruz",     "Calvo",     "Gallego", "Herrera",   "Márquez",
            "León",     "Peña",      "Cabrera",  "Flores",    "Campos",  "Vega",      "Fuentes",
            "Carrasco", "Caballero", "Reyes",    "Nieto",     "Aguilar", "Pascual",   "Ibáñez"};
        static const char* const esStreets[] = {
            "Calle Mayor", "Calle del Sol",   "Avenida de España",     "Calle Real",
            "Plaza Mayor", "Calle de Alcalá", "Paseo de la Castellana"};
        static const char* const esCities[] = {"Madrid", "Barcelona", "Valencia", "Sevilla",
                                               "Málaga", "Bilbao",    "Zaragoza", "Córdoba"};
        static const char* const noMale[] = {
            "Lars",   "Anders",   "Johan",   "Erik",    "Per",      "Karl",   "Nils",
            "Björn",  "Mikael",   "Henrik",  "Ole",     "Søren",    "Jørgen", "Åke",
            "Göran",  "Håkan",    "Magnus",  "Fredrik", "Kristian", "Rasmus", "Mads",
            "Sindre", "Torbjørn", "Øystein", "Pål",     "Sverre",   "Leif",   "Gunnar"};
        static const char* const noFemale[] = {
            "Anna",     "Eva",     "Karin", "Kristina", "Lena",     "Sara",   "Ingrid",
            "Birgitta", "Åsa",     "Malin", "Sofia",    "Emma",     "Hanna",  "Linnéa",
            "Mette",    "Kirsten", "Hanne", "Solveig",  "Ragnhild", "Sigrid", "Liv",
            "Astrid",   "Bodil",   "Märta", "Ylva",     "Ebba",     "Tove",   "Signe"};
        static const char* const noLast[] = {
            "Andersson", "Johansson", "Karlsson",  "Nilsson",    "Eriksson",    "Larsson",
            "Olsson",    "Persson",   "Svensson",  "Gustafsson", "Pettersson",  "Jönsson",
            "Lindberg",  "Magnusson", "Lindström", "Olofsson",   "Lindqvist",   "Lindgren",
            "Bergström", "Lundberg",  "Lundgren",  "Mattsson",   "Berglund",    "Sandberg",
            "Forsberg",  "Sjöberg",   "Wallin",    "Engström",   "Eklund",      "Håkansson",
            "Björk",     "Bergman",   "Holm",      "Wikström",   "Nyström",     "Löfgren",
            "Söderberg", "Nyberg",    "Blomqvist", "Nordström",  "Hansen",      "Johansen",
            "Olsen",     "Larsen",    "Pedersen",  "Nilsen",     "Kristiansen", "Jensen",
            "Haugen",    "Hagen",     "Dahl",      "Jørgensen",  "Halvorsen",   "Sørensen",
            "Moen",      "Strand",    "Solberg",   "Bakken",     "Lie",         "Nielsen",
            "Møller",    "Thomsen",   "Poulsen",   "Mortensen",  "Østergaard",  "Søndergaard"};
        static const char* const noStreets[] = {"Storgatan",        "Kungsgatan", "Drottninggatan",
                                                "Karl Johans gate", "Strøget",    "Vesterbrogade",
                                                "Sjövägen"};
        static const char* const noCities[] = {"Stockholm", "Göteborg",  "Malmö", "Oslo",
                                               "Bergen",    "København", "Århus", "Uppsala"};
// Expands to the array and its element count, so each pointer and size pair in TLocale comes from
// the same array. It is undefined right after the table.
#define TS_N(a) a, sizeof(a) / sizeof(a[0])
        // Function-local statics: built once on first use and then shared by every generator.
        static const TLocale locales[] = {
            {TS_N(enMale), TS_N(enFemale), TS_N(enLast), "com", "USA", TS_N(enStreets),
             TS_N(enCities), "gmail.com", 1},
            {TS_N(deMale), TS_N(deFemale), TS_N(deLast), "de", "Germany", TS_N(deStreets),
             TS_N(deCities), "web.de", 49},
            {TS_N(frMale), TS_N(frFemale), TS_N(frLast), "fr", "France", TS_N(frStreets),
             TS_N(frCities), "orange.fr", 33},
            {TS_N(esMale), TS_N(esFemale), TS_N(esLast), "es", "Spain", TS_N(esStreets),
             TS_N(esCities), "hotmail.es", 34},
            {TS_N(noMale), TS_N(noFemale), TS_N(noLast), "se", "Sweden", TS_N(noStreets),
             TS_N(noCities), "telia.se", 46},
        };
#undef TS_N
        return locales[i];
    }

    // Rarer surnames of the locale, made of two common parts ("Ashford",
    // "Steinbach", "Lindqvist").
    std::string Surname(size_t locale) {
        // One row per locale, each with exactly 16 heads to match Uniform(16). Likewise 12 tails
        // per row match Uniform(12), and the 6 middles match Uniform(6).
        static const char* const heads[5][16] = {
            {"Ash", "Black", "Brad", "Cal", "Dun", "Fair", "Green", "Hart", "Kings", "Lang", "Mar",
             "North", "Red", "Stan", "West", "Whit"},
            {"Hof", "Berg", "Stein", "Wald", "Linden", "Rosen", "Eich", "Brück", "Hage", "Kirch",
             "Mühl", "Sonnen", "Feld", "Grün", "Alt", "Schön"},
            {"Beau", "Bel", "Ville", "Mont", "Roche", "Fon", "Cham", "Mar", "Bon", "Lav", "Cor",
             "Dar", "Mal", "Vau", "Ber", "Gar"},
            {"Val", "Mont", "Villa", "Castel", "Sal", "Arr", "Esc", "Bar", "Cal", "Mir", "Olm",
             "Zar", "Ech", "Urr", "Ber", "Gal"},
            {"Lind", "Berg", "Sjö", "Ek", "Nord", "Sand", "Öst", "Ström", "Holm", "Dahl", "Löf",
             "Åker", "Björk", "Fors", "Hed", "Sten"}};
        static const char* const tails[5][12] = {{"ford", "more", "wood", "field", "ton", "ley",
                                                  "by", "well", "worth", "hurst", "wick", "stone"},
                                                 {"mann", "er", "hofer", "berger", "meier", "bach",
                                                  "hausen", "huber", "ke", "ner", "brink", "feld"},
                                                 {"champ", "lieu", "court", "mont", "val", "rive",
                                                  "fort", "ville", "chet", "rier", "ard", "ot"},
                                                 {"lejo", "ero", "anza", "ueta", "ada", "iola",
                                                  "edo", "ales", "illo", "ena", "ián", "ote"},
                                                 {"ström", "berg", "gren", "lund", "qvist", "holm",
                                                  "dahl", "vall", "man", "bäck", "sten", "by"}};
        static const char* const middles[] = {"en", "er", "an", "el", "in", "or"};
        // A locale above 4 uses the last row rather than reading past the tables.
        const size_t l = locale < 5 ? locale : 4;
        // Three or four draws: head, the chance of a middle, maybe the middle, then the tail. For
        // example, locale 4 with head 0 "Lind", no middle and tail 4 "qvist" gives "Lindqvist".
        std::string name = heads[l][Uniform(16)];
        if (Chance(0.5))
            name += middles[Uniform(6)];
        return name + tails[l][Uniform(12)];
    }

    // Common given-name variants the people themselves use (independent of
    // the matcher's own table).
    static const char* Nickname(const std::string& first, size_t pick) {
        static const char* const pairs[][3] = {{"Robert", "Bob", "Rob"},
                                               {"William", "Bill", "Will"},
                                               {"Richard", "Rick", "Dick"},
                                               {"James", "Jim", "Jimmy"},
                                               {"John", "Johnny", "Jack"},
                                               {"Michael", "Mike", "Mick"},
                                               {"Thomas", "Tom", "Tommy"},
                                               {"Charles", "Charlie", "Chuck"},
                                               {"Christopher", "Chris", "Kit"},
                                               {"Daniel", "Dan", "Danny"},
                                               {"Matthew", "Matt", "Matty"},
                                               {"Anthony", "Tony", "Tony"},
                                               {"Steven", "Steve", "Steve"},
                                               {"Andrew", "Andy", "Drew"},
                                               {"Joshua", "Josh", "Josh"},
                                               {"Kenneth", "Ken", "Kenny"},
                                               {"Edward", "Ed", "Ted"},
                                               {"Ronald", "Ron", "Ronnie"},
                                               {"Timothy", "Tim", "Timmy"},
                                               {"Jeffrey", "Jeff", "Jeff"},
                                               {"Nicholas", "Nick", "Nicky"},
                                               {"Benjamin", "Ben", "Benny"},
                                               {"Samuel", "Sam", "Sammy"},
                                               {"Patrick", "Pat", "Paddy"},
                                               {"Alexander", "Alex", "Sandy"},
                                               {"Jonathan", "Jon", "Jonny"},
                                               {"Peter", "Pete", "Pete"},
                                               {"Henry", "Harry", "Hank"},
                                               {"Gregory", "Greg", "Greg"},
                                               {"Raymond", "Ray", "Ray"},
                                               {"Lawrence", "Larry", "Laurie"},
                                               {"Gerald", "Gerry", "Jerry"},
                                               {"Philip", "Phil", "Pip"},
                                               {"Walter", "Walt", "Wally"},
                                               {"Douglas", "Doug", "Doug"},
                                               {"Elizabeth", "Liz", "Beth"},
                                               {"Margaret", "Maggie", "Peggy"},
                                               {"Patricia", "Patty", "Trish"},
                                               {"Jennifer", "Jen", "Jenny"},
                                               {"Susan", "Sue", "Susie"},
                                               {"Katherine", "Kate", "Kathy"},
                                               {"Rebecca", "Becky", "Becca"},
                                               {"Deborah", "Debbie", "Deb"},
                                               {"Victoria", "Vicky", "Tori"},
                                               {"Abigail", "Abby", "Abbie"},
                                               {"Christine", "Chris", "Tina"},
                                               {"Dorothy", "Dot", "Dottie"},
                                               {"Judith", "Judy", "Jude"},
                                               {"Kimberly", "Kim", "Kimmy"},
                                               {"Pamela", "Pam", "Pammy"},
                                               {"Stephanie", "Steph", "Stevie"},
                                               {"Samantha", "Sam", "Sammie"},
                                               {"Amanda", "Mandy", "Manda"},
                                               {"Cynthia", "Cindy", "Cyndi"},
                                               {"Sandra", "Sandy", "Sandie"},
                                               {"Barbara", "Barb", "Babs"},
                                               {"Jessica", "Jess", "Jessie"},
                                               {"Megan", "Meg", "Meggie"},
                                               {"Theresa", "Tess", "Terri"},
                                               {"Johannes", "Hans", "Jo"},
                                               {"Friedrich", "Fritz", "Fritz"},
                                               {"Maximilian", "Max", "Maxi"},
                                               {"Katharina", "Katja", "Kathi"},
                                               {"Elisabeth", "Lisa", "Liesel"},
                                               {"Margarete", "Grete", "Gretel"},
                                               {"Sebastian", "Basti", "Basti"},
                                               {"Wolfgang", "Wolf", "Wolf"},
                                               {"Frédéric", "Fred", "Fred"},
                                               {"Nicolas", "Nico", "Nico"},
                                               {"Sébastien", "Seb", "Seb"},
                                               {"José", "Pepe", "Pepe"},
                                               {"Francisco", "Paco", "Curro"},
                                               {"Manuel", "Manolo", "Manu"},
                                               {"Dolores", "Lola", "Loli"},
                                               {"Concepción", "Concha", "Conchi"},
                                               {"Josefa", "Pepa", "Pepita"},
                                               {"Alejandro", "Álex", "Alex"},
                                               {"Mercedes", "Merche", "Merche"},
                                               {"Kristian", "Kris", "Kris"},
                                               {"Fredrik", "Fred", "Fredde"},
                                               {"Mikael", "Micke", "Micke"},
                                               {"Kristina", "Kicki", "Stina"},
                                               {"Birgitta", "Bitte", "Britt"},
                                               {"Magnus", "Mange", "Mange"}};
        // Linear scan that takes the first row whose given name is equal. nullptr tells Applies
        // that nzNickname cannot change this person.
        for (const auto& p : pairs)
            if (first == p[0])
                return p[1 + pick % 2];
        return nullptr;
    }

    // ---- helpers ----

    size_t Uniform(size_t n) {
        // n must be at least 1, since the upper bound n - 1 would wrap for zero. Callers pass
        // table sizes, m_nCompanies (at least 1), an id above 10, or a non-empty position list.
        return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng);
    }
    bool Chance(double p) {
        // Uses exactly one draw per call, whether or not the result is used.
        return std::uniform_real_distribution<double>(0, 1)(m_rng) < p;
    }
    template <class T> T Pick(const T* items, size_t n) {
        return items[Uniform(n)];
    }

    // Latin-1 letters (U+00C0..U+00FF) as the ASCII a person types without
    // accents; cp is the code point.
    static const char* Unaccented(unsigned cp) {
        // 64 entries, one per code point from U+00C0 to U+00FF, indexed by cp - 0xC0. cp outside
        // that range would read outside the table.
        static const char* const table[64] = {
            "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
            "D", "N", "O", "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
            "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
            "d", "n", "o", "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y"};
        return table[cp - 0xC0];
    }

    // Handles only two-byte UTF-8 letters led by 0xC3, which are U+00C0 to U+00FF. The
    // continuation byte's low six bits plus 0xC0 give the code point. For example, "é" is C3 A9,
    // giving 0xC0 + 0x29 = 0xE9 and table index 0x29. Other multi-byte characters are copied byte
    // by byte, and a trailing lone 0xC3 is copied as it is.
    static std::string DropAccents(const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == 0xC3 && i + 1 < s.size()) {
                out += Unaccented(0xC0 + (static_cast<unsigned char>(s[i + 1]) & 0x3F));
                ++i;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }

    // Capitals of ASCII and Latin-1 letters (ß stays).
    static std::string Capitals(const std::string& s) {
        std::string out = s;
        for (size_t i = 0; i < out.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(out[i]);
            if (c >= 'a' && c <= 'z') {
                out[i] = static_cast<char>(c - 32);
            } else if (c == 0xC3 && i + 1 < out.size()) {
                const unsigned char d = static_cast<unsigned char>(out[i + 1]);
                if (d >= 0xA0 && d <= 0xBE && d != 0xB7)
                    out[i + 1] = static_cast<char>(d - 0x20);
                ++i;
            }
        }
        return out;
    }

    // ASCII only. Accented capitals pass unchanged, which is why MailPart drops accents before
    // lowering.
    static std::string Lower(const std::string& s) {
        std::string out = s;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }

    // An e-mail's local part from a name: lower-case ASCII letters only.
    static std::string MailPart(const std::string& s) {
        std::string out;
        for (char c : Lower(DropAccents(s)))
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += c;
        return out.empty() ? "x" : out;
    }

    // Zero-padded to width but never cut, so a longer number keeps all its digits.
    static std::string Digits(uint64_t n, int width) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(n));
        return buf;
    }

    // A national significant number of the locale's country.
    uint64_t NewPhone(size_t locale) {
        static const uint64_t usAreas[] = {212, 312, 415, 617, 206, 303, 404, 512, 702, 713};
        static const uint64_t deAreas[] = {30, 40, 89, 69, 221, 711};
        switch (locale) {
        case 0:
            return Pick(usAreas, 10) * 10000000 + (200 + Uniform(800)) * 10000 + Uniform(10000);
        case 1:
            return Pick(deAreas, 6) * 100000000 + 10000000 + Uniform(90000000);
        case 2:
            return (1 + Uniform(5)) * 100000000 + Uniform(100000000);
        case 3:
            return 910000000 + Uniform(90000000);
        default:
            return 8 * 100000000 + 10000000 + Uniform(90000000);
        }
    }

    // The number as a person writes it; style picks one of several ways.
    static std::string PhoneText(size_t locale, uint64_t n, size_t style) {
        const std::string d = std::to_string(n);
        switch (locale) {
        case 0: {
            const std::string a = d.substr(0, 3), b = d.substr(3, 3), c = d.substr(6);
            switch (style % 5) {
            case 0:
                return "(" + a + ") " + b + "-" + c;
            case 1:
                return a + "-" + b + "-" + c;
            case 2:
                return a + "." + b + "." + c;
            case 3:
                return "+1 " + a + " " + b + " " + c;
            default:
                return "+1 (" + a + ") " + b + "-" + c;
            }
        }
        case 1: {
            const size_t area = d.size() - 8;
            const std::string a = d.substr(0, area), s = d.substr(area);
            switch (style % 3) {
            case 0:
                return "+49 " + a + " " + s;
            case 1:
                return "+49-" + a + "-" + s;
            default:
                return "+49" + a + " " + s.substr(0, 4) + " " + s.substr(4);
            }
        }
        case 2: {
            std::string pairs = d.substr(0, 1);
            for (size_t i = 1; i < d.size(); i += 2)
                pairs += " " + d.substr(i, 2);
            switch (style % 3) {
            case 0:
                return "+33 " + pairs;
            case 1:
                return "+33" + d;
            default:
                return "+33 " + d.substr(0, 1) + "." + d.substr(1, 2) + "." + d.substr(3, 2) + "." +
                       d.substr(5, 2) + "." + d.substr(7);
            }
        }
        case 3:
            switch (style % 3) {
            case 0:
                return "+34 " + d.substr(0, 3) + " " + d.substr(3, 3) + " " + d.substr(6);
            case 1:
                return "+34 " + d.substr(0, 2) + " " + d.substr(2, 3) + " " + d.substr(5, 2) + " " +
                       d.substr(7);
            default:
                return "+34" + d;
            }
        default:
            switch (style % 3) {
            case 0:
                return "+46 " + d.substr(0, 1) + " " + d.substr(1, 3) + " " + d.substr(4, 3) + " " +
                       d.substr(7);
            case 1:
                return "+46-" + d.substr(0, 1) + "-" + d.substr(1);
            default:
                return "+46 (" + d.substr(0, 1) + ") " + d.substr(1);
            }
        }
    }

    // Two draws, street then house number 1 to 180. The number comes before the name for the US
    // and France and after it elsewhere.
    std::string NewStreet(const TLocale& loc, size_t locale) {
        const std::string name = Pick(loc.streets, loc.nStreets);
        const std::string number = std::to_string(1 + Uniform(180));
        return (locale == 0 || locale == 2) ? number + " " + name : name + " " + number;
    }

    void NewAddress(TPerson& p) {
        const TLocale& loc = Locale(p.locale);
        p.street = NewStreet(loc, p.locale);
        const size_t city = Uniform(loc.nCities);
        p.city = loc.cities[city];
        // The postal range follows the city index, and ranges of different cities never overlap
        // since 6000 < 7000. City 2 gets 24000 to 29999, and city 9 gets 73000 to 78999. All are
        // five digits without padding.
        p.postal = Digits(10000 + city * 7000 + Uniform(6000), 5);
    }

    // A new address: each belongs to one person (a family may share one on
    // purpose, see LookAlike).
    std::string PersonalMail(const TPerson& p, const std::string& domain) {
        const std::string f = MailPart(p.first), l = MailPart(p.last);
        std::string local;
        switch (Uniform(4)) {
        case 0:
            local = f + "." + l;
            break;
        case 1:
            local = f.substr(0, 1) + l;
            break;
        case 2:
            // A number 0 to 99 makes two people with the same name less likely to clash in the
            // first place.
            local = f + l + std::to_string(Uniform(100));
            break;
        default:
            local = f + "_" + l;
            break;
        }
        for (size_t n = 2;; ++n) {
            const std::string mail = local + "@" + domain;
            if (m_Mails.insert(mail).second)
                return mail;
            local += std::to_string(n % 10);
        }
    }

    // The word is chosen by company % 12 and the counter by company / 12, so company 25 of a
    // German person gives words[1] + "2.de". The same company index gives different domains in
    // different locales, because the top-level domain follows the person's locale.
    std::string CompanyDomain(const TPerson& p) const {
        static const char* const words[] = {"acme",      "nordwind", "globex",    "initech",
                                            "vertex",    "solaris",  "bluepeak",  "ironwood",
                                            "crestline", "lumina",   "riverside", "northgate"};
        return std::string(words[p.company % 12]) + std::to_string(p.company / 12) + "." +
               Locale(p.locale).tld;
    }

    TPerson NewPerson() {
        TPerson p;
        const double l = std::uniform_real_distribution<double>(0, 1)(m_rng);
        // Locale shares: 40% US, then 15% each for Germany, France, Spain and Sweden.
        p.locale = l < 0.4 ? 0 : l < 0.55 ? 1 : l < 0.7 ? 2 : l < 0.85 ? 3 : 4;
        const TLocale& loc = Locale(p.locale);
        // The order of draws here is part of what a seed reproduces: locale, given name, compound
        // name, surname, company, e-mail, phones, department, title, address.
        p.first = Chance(0.5) ? Pick(loc.male, loc.nMale) : Pick(loc.female, loc.nFemale);
        // Spanish compounds are joined by a blank and the others by a hyphen. US names are never
        // compound.
        if (p.locale != 0 && Chance(0.2)) // "Jean-Pierre", "María José", "Anna-Lena"
            p.first += std::string(p.locale == 3 ? " " : "-") +
                       (Chance(0.5) ? Pick(loc.male, loc.nMale) : Pick(loc.female, loc.nFemale));
        // Only 15% take a common surname from the table. The rest are built by Surname, which
        // keeps exact namesakes rare outside laNamesake.
        p.last = Chance(0.15) ? std::string(Pick(loc.last, loc.nLast)) : Surname(p.locale);
        // Spanish people take a second surname 60% of the time. Because of the else, a Spanish
        // person who misses that still has the 8% chance of a joined surname below.
        if (p.locale == 3 && Chance(0.6))
            p.last += " " + std::string(Pick(loc.last, loc.nLast)); // the mother's surname
        else if (Chance(0.08))
            p.last += std::string(p.locale == 3 ? " " : "-") + Pick(loc.last, loc.nLast);
        p.company = static_cast<uint32_t>(Uniform(m_nCompanies));
        // 8% have no e-mail. The rest are 70% at the company domain and 30% at the locale's free
        // mail domain. The address is reserved in m_Mails even when LookAlike later replaces it.
        if (!Chance(0.08))
            p.email = PersonalMail(p, Chance(0.7) ? CompanyDomain(p) : loc.freeMail);
        if (Chance(0.8))
            p.phone = NewPhone(p.locale);
        if (Chance(0.35))
            p.mobile = NewPhone(p.locale);
        static const char* const departments[] = {"Sales",     "Finance",    "IT",
                                                  "Marketing", "Purchasing", "Legal"};
        static const char* const titles[] = {"Manager",   "Director",   "Engineer",
                                             "Assistant", "Consultant", "Buyer"};
        if (Chance(0.5))
            p.department = Pick(departments, 6);
        if (Chance(0.5))
            p.title = Pick(titles, 6);
        if (Chance(0.85))
            NewAddress(p);
        return p;
    }

    // A different person of the same locale who resembles p.
    TPerson LookAlike(const TPerson& p, TLookAlike kind) {
        TPerson q = NewPerson();
        q.locale = p.locale;
        q.lookAlike = kind;
        const TLocale& loc = Locale(p.locale);
        switch (kind) {
        case laNamesake:
            q.first = p.first;
            q.last = p.last;
            // A namesake shares both names but never p's address. The e-mail, if any (85%), is
            // generated anew at the free mail domain or at "mail.<tld>". The phone is new in 80%
            // of cases, and the postal address is new.
            q.email = Chance(0.85) ? PersonalMail(q, Chance(0.5) ? loc.freeMail
                                                                 : "mail." + std::string(loc.tld))
                                   : "";
            q.phone = Chance(0.8) ? NewPhone(p.locale) : 0;
            NewAddress(q);
            break;
        case laFamily: {
            // Another given name, clearly not a variant of p's.
            do {
                q.first = Chance(0.5) ? Pick(loc.male, loc.nMale) : Pick(loc.female, loc.nFemale);
            } while (q.first.substr(0, 1) == p.first.substr(0, 1));
            q.last = p.last;
            q.street = p.street;
            q.city = p.city;
            q.postal = p.postal;
            if (Chance(0.5)) {
                // Half of families share p's e-mail, or get a new free-mail address if p has none,
                // and then share p's phone half the time. The other half share p's phone, or a new
                // one if p has none, and have a separate address or none. Every family shares
                // surname and postal address.
                q.email = p.email.empty() ? PersonalMail(q, loc.freeMail) : p.email;
                q.phone = Chance(0.5) ? p.phone : q.phone;
            } else {
                q.phone = p.phone ? p.phone : NewPhone(p.locale);
                q.email = Chance(0.5) ? "" : PersonalMail(q, loc.freeMail);
            }
            // Redrawn so a family member is not tied to p's employer.
            q.company = static_cast<uint32_t>(Uniform(m_nCompanies));
            break;
        }
        default: // a colleague: the same company, its main line and office
            // Same company, so CompanyDomain gives the same domain. The new address at that domain
            // is still distinct through m_Mails. The phone is p's when p has one, standing for the
            // main line, and the office and department are p's.
            q.company = p.company;
            q.email = PersonalMail(q, CompanyDomain(q));
            q.phone = p.phone ? p.phone : q.phone;
            q.street = p.street;
            q.city = p.city;
            q.postal = p.postal;
            q.department = p.department;
            break;
        }
        return q;
    }

    // ---- records ----

    void Fill(SFAddrRec& r, const TPerson& p, const std::string& first, const std::string& last,
              const std::string& email, size_t phoneStyle) {
        // first and last come from the draft, which may be changed by noise, while the phones,
        // department, title and address come from the person passed in. For a moved copy that is a
        // copy of the person with a new address.
        r.SetFirstName(first.c_str());
        r.SetLastName(last.c_str());
        // An empty given name gives just the surname, with no leading blank.
        const std::string name = first.empty() ? last : first + " " + last;
        r.SetName(name.c_str());
        r.SetEmail(email.c_str());
        if (p.phone) {
            // US numbers use the person's style up to 4 across the five US formats. Other
            // countries reduce it modulo 3 to their three formats.
            const size_t style = p.locale == 0 ? phoneStyle : phoneStyle % 3;
            r.SetPhone(PhoneText(p.locale, p.phone, style).c_str());
        }
        if (p.mobile)
            r.SetMobilePhone(PhoneText(p.locale, p.mobile, phoneStyle).c_str());
        r.SetDepartment(p.department.c_str());
        r.SetTitle(p.title.c_str());
        r.SetMailingStreet(p.street.c_str());
        r.SetMailingCity(p.city.c_str());
        r.SetMailingPostalCode(p.postal.c_str());
        // The country is written only with a street, so people without an address stay without a
        // country.
        if (!p.street.empty())
            r.SetMailingCountry(Locale(p.locale).country);
        // One draw per record, taken after all the draws of its noise. Even an exact copy gets a
        // different modification time from its original. Creation is always 10 earlier.
        r.LastModificationTime = 45000 + std::uniform_real_distribution<double>(0, 1000)(m_rng);
        r.CreationTime = r.LastModificationTime - 10;
    }

    // One letter typed wrong in s (not its first letter): another letter,
    // one left out, one doubled, or two swapped.
    std::string Typo(const std::string& s) {
        std::vector<size_t> at;
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] >= 'a' && s[i] <= 'z')
                at.push_back(i);
        if (at.empty())
            return s + "e";
        const size_t i = at[Uniform(at.size())];
        std::string out = s;
        switch (Uniform(4)) {
        case 0:
            // A shift of 1 to 25 modulo 26 never lands back on the same letter.
            out[i] = static_cast<char>('a' + (out[i] - 'a' + 1 + Uniform(25)) % 26);
            break;
        case 1:
            out.erase(i, 1);
            break;
        case 2:
            out.insert(i, 1, out[i]);
            break;
        default:
            // Swaps only with a different lower-case letter that follows. Otherwise a shift of 7
            // still changes the letter.
            if (i + 1 < out.size() && out[i + 1] >= 'a' && out[i + 1] <= 'z' &&
                out[i + 1] != out[i])
                std::swap(out[i], out[i + 1]);
            else
                out[i] = static_cast<char>('a' + (out[i] - 'a' + 7) % 26);
            break;
        }
        return out;
    }

    // Any byte from 0x80 up counts, so every non-ASCII UTF-8 character counts, not only the
    // 0xC3-led ones DropAccents rewrites.
    static bool HasAccents(const TPerson& p) {
        for (char c : p.first + p.last)
            if (static_cast<unsigned char>(c) >= 0x80)
                return true;
        return false;
    }

    // Whether a noise can change p's record at all.
    bool Applies(TNoise noise, const TPerson& p) const {
        switch (noise) {
        case nzNickname:
            return Nickname(p.first, 0) != nullptr;
        case nzAccentsDropped:
            return HasAccents(p);
        case nzEmailCaseOrMissing:
            return !p.email.empty();
        case nzPhoneWritten:
            return p.phone != 0;
        case nzMovedAddress:
            return !p.street.empty();
        default:
            return true;
        }
    }

    // The text fields start as the person's own and phoneStyle as the person's entry in
    // m_PhoneStyle. The flags are only collected here and acted on by Make after every noise has
    // been applied, so capitals and the extra blank affect names already changed by the other part
    // of a two-at-once.
    struct TDraft {
        std::string first, last, email;
        size_t phoneStyle;
        bool moved = false;
        bool capitals = false;
        bool extraBlank = false;
    };

    // With nzTwoAtOnce this runs twice on one draft, a then b, so b sees what a left.
    void Apply(TNoise noise, const TPerson& p, TDraft& d) {
        switch (noise) {
        case nzEmailCaseOrMissing:
            if (Chance(0.5)) {
                d.email.clear();
            } else {
                std::string e = d.email;
                const size_t atSign = e.find('@');
                for (size_t i = 0; i < e.size(); ++i)
                    if (e[i] >= 'a' && e[i] <= 'z' &&
                        (i == 0 || e[i - 1] == '.' || e[i - 1] == '@' || i > atSign))
                        e[i] = static_cast<char>(e[i] - 32);
                d.email = e == d.email ? Capitals(e) : e;
            }
            break;
        case nzNameTypo:
            if (Chance(0.5))
                d.first = Typo(d.first);
            else
                d.last = Typo(d.last);
            break;
        case nzNickname:
            // Keyed on the person's given name, not the draft's, so after a typo or middle initial
            // from the other noise the nickname replaces that change. Applies has already checked
            // that the name has a row.
            if (const char* nick = Nickname(p.first, Uniform(2)))
                d.first = nick;
            break;
        case nzAccentsDropped:
            d.first = DropAccents(d.first);
            d.last = DropAccents(d.last);
            break;
        case nzExtraBlank:
            d.extraBlank = true;
            break;
        case nzMiddleInitial:
            // A random capital letter, with a full stop 60% of the time, so "Maria" becomes for
            // example "Maria K." or "Maria K".
            d.first += " " + std::string(1, static_cast<char>('A' + Uniform(26))) +
                       (Chance(0.6) ? "." : "");
            break;
        case nzSwapped:
            std::swap(d.first, d.last);
            break;
        case nzPhoneWritten:
            // Moves the person's style on by 1 to 4. The draft's style is used for both phone and
            // mobile, so both are written the other way.
            d.phoneStyle = d.phoneStyle + 1 + Uniform(4);
            break;
        case nzCapitals:
            d.capitals = true;
            break;
        case nzMovedAddress:
            d.moved = true;
            break;
        default:
            break;
        }
    }

    // Order matters. Noises change the draft first. A move gives a copy of the person a new
    // address, leaving p untouched for its other records. Capitals apply to the names after typos,
    // swaps and nicknames. Fill writes the fields. The extra blank rewrites the full name last,
    // because Fill builds the full name from first and last.
    SFAddrRec Make(const TPerson& p, const TEntry& e) {
        TDraft d{p.first, p.last, p.email, m_PhoneStyle[e.person]};
        if (e.noise != nzOriginal && e.noise != nzExactCopy) {
            if (e.noise == nzTwoAtOnce) {
                Apply(e.a, p, d);
                Apply(e.b, p, d);
            } else {
                Apply(e.noise, p, d);
            }
        }
        SFAddrRec r;
        TPerson moved;
        const TPerson* from = &p;
        if (d.moved) {
            moved = p;
            NewAddress(moved);
            from = &moved;
        }
        if (d.capitals) {
            d.first = Capitals(d.first);
            d.last = Capitals(d.last);
        }
        Fill(r, *from, d.first, d.last, d.email, d.phoneStyle);
        // Three placements: a double blank inside the full name only; a trailing blank on the full
        // name and the last name; or a leading blank on the full name and the first name.
        if (d.extraBlank) {
            std::string name;
            switch (Uniform(3)) {
            case 0:
                name = d.first + "  " + d.last;
                break;
            case 1:
                name = d.first + " " + d.last + " ";
                r.SetLastName((d.last + " ").c_str());
                break;
            default:
                name = " " + d.first + " " + d.last;
                r.SetFirstName((" " + d.first).c_str());
                break;
            }
            r.SetName(name.c_str());
        }
        return r;
    }

    // people is only an estimate of how many persons the entries will need; it sizes the vector
    // and fixes the number of companies. For example, count 1300 gives 1000 people and 25
    // companies, so about 40 people share a company domain. Each loop makes one person, their
    // original entry and, in 15% of cases, 1 to 3 noisy copies.
    void Run(size_t count, const TSink& sink) {
        const size_t people = std::max<size_t>(1, count * 100 / 130);
        m_nCompanies = std::max<size_t>(1, people / 40);
        std::vector<TPerson> persons;
        std::vector<TEntry> entries;
        persons.reserve(people);
        entries.reserve(count + 4);
        while (entries.size() < count) {
            const uint32_t id = static_cast<uint32_t>(persons.size());
            const double kind = std::uniform_real_distribution<double>(0, 1)(m_rng);
            // From the twelfth person on, 9% are look-alikes of a random earlier person, 3% of
            // each kind. The earlier person may itself be a look-alike. id above 10 keeps
            // Uniform(id) well-defined and leaves some ordinary people to resemble.
            if (id > 10 && kind < 0.09) {
                const TLookAlike la = kind < 0.03   ? laNamesake
                                      : kind < 0.06 ? laFamily
                                                    : laColleague;
                persons.push_back(LookAlike(persons[Uniform(id)], la));
            } else {
                persons.push_back(NewPerson());
            }
            // One style per person, pushed alongside the person, so m_PhoneStyle[e.person] in Make
            // matches.
            m_PhoneStyle.push_back(Uniform(5));
            entries.push_back({id, nzOriginal, nzOriginal, nzOriginal});
            if (!Chance(0.15))
                continue;
            const size_t copies = 1 + Uniform(3);
            for (size_t c = 0; c < copies; ++c) {
                TNoise noise;
                do {
                    // Draws again until the noise can change this person. Several kinds always
                    // apply, so the loop ends.
                    noise = static_cast<TNoise>(1 + Uniform(nzCount - 1));
                } while (!Applies(noise, persons[id]));
                TNoise a = nzOriginal, b = nzOriginal;
                if (noise == nzTwoAtOnce) {
                    // Two different kinds that both change the record.
                    do {
                        // Both parts come from nzEmailCaseOrMissing to nzMovedAddress, never an
                        // exact copy or another two-at-once. The kinds must differ and both must
                        // apply. Since several kinds always apply, the loop ends.
                        a = static_cast<TNoise>(2 + Uniform(nzTwoAtOnce - 2));
                        b = static_cast<TNoise>(2 + Uniform(nzTwoAtOnce - 2));
                    } while (a == b || !Applies(a, persons[id]) || !Applies(b, persons[id]));
                }
                entries.push_back({id, noise, a, b});
            }
        }
        // The last person can add up to three copies past count, which is why count + 4 was
        // reserved. Trimming removes only trailing copies, because each person's original is
        // pushed before their copies while the list is still below count. Every person made
        // therefore has their original in the output.
        entries.resize(count);
        // Mixes copies among originals so duplicates are not adjacent. The shuffle also uses
        // m_rng, so the order is fixed by the seed.
        std::shuffle(entries.begin(), entries.end(), m_rng);
        for (const TEntry& e : entries) {
            const TPerson& p = persons[e.person];
            // The label reports nzTwoAtOnce but not its two parts. lookAlike comes from the
            // person, not the entry.
            sink(Make(p, e), TContactLabel{e.person, e.noise, p.lookAlike});
        }
    }

    // The only source of randomness. One extra or missing draw anywhere changes every later record
    // of a seed.
    std::mt19937 m_rng;
    // Set by Run before any person is made. It is at least 1, so Uniform(m_nCompanies) always has
    // a valid range.
    size_t m_nCompanies = 1;
    std::vector<size_t> m_PhoneStyle; // per person: how their phone is written
    // Every address PersonalMail has handed out, including ones NewPerson reserved for a
    // look-alike that then took another address, so those are never reused.
    std::unordered_set<std::string> m_Mails;
};

} // namespace testsupport
