/*
 * Keeps the table of selectable countries and the row now in force, and loads the network record
 * that the row points to. A country is chosen either by its T.35 code or by the id read back from
 * storage. In both cases the row is settled first and the record loaded after it, because the load
 * takes its index from CurrentCountry. The two must change together, or the row and the working
 * record would describe different countries.
 */
#include "modem/controller/line/country_list.h"

#include <algorithm>

#include "modem/controller/line/country_record.h"
#include "modem/services/persistence.h"

namespace k41 {
namespace {

// clang-format off
constexpr CountryTable built_in_list{.format = 1, .count = 94, .rows = {{
    {  1, 181,  16, "USA"}, { 82,  97,  34, "KOR"}, {593,  53,  27, "ECU"}, {591,  20,  20, "BOL"},
    { 56,  37,  22, "CHL"}, { 57,  39,  23, "COL"}, {507, 133,  36, "PAN"}, { 51, 136,  38, "PER"},
    {966, 152,  40, "SAU"}, { 66, 169,  42, "THA"}, { 84, 188,  47, "VNM"}, { 46, 165,  57, "SWE"},
    { 45,  49,  49, "DEN"}, {358,  60,  50, "FIN"}, { 47, 130,  56, "NOR"}, {354,  82,  51, "ISL"},
    {353,  87,  52, "IRL"}, {972,  88,  53, "ISR"}, {423, 104,  54, "LIE"}, { 34, 160,  68, "ESP"},
    { 90, 174,  69, "TUR"}, { 49,   4,  71, "DEU"}, { 43,  10,  72, "AUT"}, { 41, 166,  77, "CHE"},
    {357,  45,  60, "CYP"}, { 30,  70,  74, "GRC"}, { 39,  89,  75, "ITA"}, {352, 105,  76, "LUX"},
    { 31, 123,  55, "NLD"}, { 44, 180,  48, "GBR"}, { 32,  15,  59, "BEL"}, { 33,  61,  58, "FRA"},
    {351, 139,  67, "PRT"}, { 92, 132,  65, "PAK"}, { 81,   0,  95, "JPN"}, {  7, 184,  78, "RUS"},
    { 61,   9,  96, "AUS"}, { 60, 108,  98, "MYS"}, { 86,  38,  97, "CHN"}, {852,  80,  86, "HKG"},
    { 65, 156,  87, "SGP"}, { 64, 126,  99, "NZL"}, { 54,   7,  91, "ARG"}, { 55,  22,  93, "BRA"},
    { 52, 115,  92, "MEX"}, {886, 254, 101, "TWN"}, { 91,  83,  89, "IND"}, { 63, 137,  94, "PHL"},
    { 62,  84,  88, "IDN"}, {103,  11,  17, "BHS"}, {104,  14,  18, "BRB"}, {105,  18,  19, "BMU"},
    {502,  73,  30, "GTM"}, {509,  78,  31, "HTI"}, {504,  79,  32, "HND"}, {112,  91,  33, "JAM"},
    {505, 127,  35, "NIC"}, {595, 135,  37, "PRY"}, {121, 140,  39, "PRI"}, {597, 163,  41, "SUR"},
    {117, 172,  43, "TTO"}, {598, 183,  45, "URY"}, { 58, 187,  46, "VEN"}, {263, 196,  70, "ZWE"},
    {592,  77,  64, "GUY"}, {372, 249,  62, "EST"}, { 36,  81,  81, "HUN"}, {386, 252,  85, "SVN"},
    {971, 179,  44, "ARE"}, {421, 251,  84, "SVK"}, {107,  32,  21, "CAN"}, {506,  43,  24, "CRI"},
    {110,  51,  25, "DOM"}, {503,  55,  26, "SLV"}, {220,  65,  28, "GMB"}, {350,  69,  29, "GIB"},
    { 48, 138,  66, "POL"}, { 20,  54,  61, "EGY"}, {420,  46,  73, "CZE"}, { 27, 159, 100, "ZAF"},
    {594, 225,  63, "GUF"}, {359,  27,  79, "BUL"}, {385, 250,  80, "CRO"}, {371, 248,  82, "LAT"},
    {370, 247,  83, "LIT"}, { 94, 161,  90, "SRL"}, {102,   6, 103, "AAB"}, {297, 238, 104, "ARU"},
    {673,  26, 105, "BRU"}, {689,  62, 106, "FPO"}, {853, 106, 107, "MAC"}, {599, 124, 108, "NLA"},
    {106,  25, 109, "UVA"}, {380, 178, 102, "UKR"},
}}};
// clang-format on

static_assert(std::ranges::max(built_in_list.rows, {}, &CountryListEntry::record).record <
              controller::country_record_count);

// Record 0 is a base, unlike the listed USA row, which has record 16. Init_WWH(181) therefore ends
// with record 16, while an unlisted code stays on record 0.
constexpr CountryListEntry default_country{1, default_t35_code, 0, "USA"};

// The member pointer picks the column to search. Without a match CurrentCountry is left alone, so
// the caller decides the fallback: Init_WWH sets the default beforehand, and Read_CurrentCountry
// keeps the country it had.
void select_if_listed(auto CountryListEntry::*key, auto value) {
    const auto row = std::ranges::find(CountryList.rows, value, key);
    if (row != CountryList.rows.end()) CurrentCountry = *row;
}

}  // namespace

// With constinit both objects are filled before any dynamic initialisation runs, so other start-up
// code cannot find them empty.
constinit CountryTable CountryList = built_in_list;
constinit CountryListEntry CurrentCountry = default_country;

void Read_CountryList() { CountryList = built_in_list; }

void Init_WWH(u8 t35_code) {
    Read_CountryList();
    CurrentCountry = default_country;
    select_if_listed(&CountryListEntry::t35_code, t35_code);
    controller::load_country_record(CurrentCountry.record);
}

// True means that an id was read, not that it was listed. The record is loaded in either case, so
// `wwh` matches CurrentCountry even when there was no answer.
bool Read_CurrentCountry() {
    u16 id = 0;
    const bool answered = read_stored_country(id);
    if (answered) {
        Read_CountryList();
        select_if_listed(&CountryListEntry::id, id);
    }
    controller::load_country_record(CurrentCountry.record);
    return answered;
}

bool Write_CurrentCountry() { return write_stored_country(CurrentCountry.id); }

}  // namespace k41
