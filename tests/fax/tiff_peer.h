// Documents as the files that fax programs keep.
#pragma once

#include "tests/support/fax_page.h"

namespace test {

void write_tiff(const std::string& file, const std::vector<Page>& document);  // at fine resolution
std::vector<Page> read_tiff(const std::string& file);

}  // namespace test
