/*
 * Fax documents go to and from TIFF files through libtiff, one directory for each page. On the way
 * out pixels are packed eight to a byte and libtiff codes them; on the way in it decodes them, and
 * they are spread out again. Both ways, the file closes when its owning pointer goes out of scope.
 */
#include "tests/fax/tiff_peer.h"

#include <tiffio.h>

#include <memory>

namespace test {
namespace {

auto open_tiff(const std::string& file, const char* mode) {
    return std::unique_ptr<TIFF, void (*)(TIFF*)>(TIFFOpen(file.c_str(), mode), TIFFClose);
}

void write_page(TIFF* tiff, const Page& page) {
    const std::pair<int, int> fields[] = {
        {TIFFTAG_IMAGEWIDTH, page_width},
        {TIFFTAG_IMAGELENGTH, page.size()},
        {TIFFTAG_ROWSPERSTRIP, page.size()},
        {TIFFTAG_BITSPERSAMPLE, 1},
        {TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3},
        {TIFFTAG_FAXMODE, FAXMODE_CLASSIC},  // with RTC, which some readers need to find the page's end
        {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH},
    };
    for (const auto& [tag, value] : fields) TIFFSetField(tiff, tag, value);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 196.0);
    for (std::size_t y = 0; y < page.size(); ++y) {
        std::vector<std::uint8_t> packed(page_width / 8);
        // The leftmost pixel takes the top bit: x = 9 lands in bit 6 of byte 1.
        for (int x = 0; x < page_width; ++x) packed[x / 8] |= page[y][x] << (7 - x % 8);
        TIFFWriteScanline(tiff, packed.data(), y, 0);
    }
    // Closes this page's directory; the next page starts a new one and sets its fields afresh.
    TIFFWriteDirectory(tiff);
}

Page read_page(TIFF* tiff) {
    std::uint32_t width = 0, rows = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
    Page page(rows, Row(width));
    std::vector<std::uint8_t> packed(TIFFScanlineSize(tiff));
    // From the first row that fails to decode, rows keep their initial value, and the page its
    // declared size.
    for (std::uint32_t y = 0; y < rows && TIFFReadScanline(tiff, packed.data(), y, 0) > 0; ++y)
        for (std::uint32_t x = 0; x < width; ++x) page[y][x] = packed[x / 8] >> (7 - x % 8) & 1;
    return page;
}

}  // namespace

void write_tiff(const std::string& file, const std::vector<Page>& document) {
    const auto tiff = open_tiff(file, "w");
    for (const Page& page : document) write_page(tiff.get(), page);
}

std::vector<Page> read_tiff(const std::string& file) {
    std::vector<Page> document;
    if (const auto tiff = open_tiff(file, "r")) {
        // Opening has already read the first directory, so the file moves on only after a page is
        // read.
        do document.push_back(read_page(tiff.get()));
        while (TIFFReadDirectory(tiff.get()));
    }
    return document;
}

}  // namespace test
