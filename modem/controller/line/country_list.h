// The countries that can be selected, and which of them is current.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41 {

struct CountryListEntry {
    u16 id;  // the international calling code, where the country has one to itself
    u8 t35_code;
    u8 record;  // index of its country record
    char code[4];
};

struct CountryTable {
    u16 format;
    u16 count;
    std::array<CountryListEntry, 94> rows;
};

inline constexpr u8 default_t35_code = 181;

extern CountryTable CountryList;
extern CountryListEntry CurrentCountry;

void Read_CountryList();
inline void Write_CountryInfo() {}

// Makes the country with this T.35 code current and loads its record; an unknown code gives the default.
void Init_WWH(u8 t35_code);

// Asks the persistence process for the country and loads the current country's record. False if it did not answer.
bool Read_CurrentCountry();
bool Write_CurrentCountry();  // false: a running process has failed to store it

}  // namespace k41
