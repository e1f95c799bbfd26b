// The metafile loader: the example's OK and ESC drawings render to fit the box asked for, and every
// kind of broken input gives an empty picture with its reason (and no crash or hang).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "view/wmf_picture.h"

namespace tavoline::test {
namespace {

namespace fs = std::filesystem;
using panel::WmfError;
using panel::WmfPicture;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Record {
    std::uint32_t words;  // as stated in the record; 0 for the true size
    unsigned function;
    std::vector<unsigned> params;
};

// A standard (not placeable) metafile: its header, the records and, unless left off, the end record.
Bytes metafile(const std::vector<Record>& records, bool endRecord = true, std::uint32_t maxRecord = 16,
               unsigned version = 0x0300) {
    Bytes b;
    put16(b, 1);
    put16(b, 9);
    put16(b, version);
    put32(b, 0);  // file size in words: libwmf does not rely on it
    put16(b, 2);  // objects
    put32(b, maxRecord);
    put16(b, 0);
    std::vector<Record> all = records;
    if (endRecord) all.push_back({3, 0, {}});
    for (const Record& r : all) {
        put32(b, r.words ? r.words : static_cast<std::uint32_t>(3 + r.params.size()));
        put16(b, r.function);
        for (unsigned p : r.params) put16(b, p);
    }
    return b;
}

// A green square on a 100 x 100 window.
const std::vector<Record> kSquare = {
    {0, 0x020B, {0, 0}},                      // SetWindowOrg
    {0, 0x020C, {100, 100}},                  // SetWindowExt
    {0, 0x02FC, {0, 0x8000, 0, 0}},           // CreateBrushIndirect: solid green
    {0, 0x012D, {0}},                         // SelectObject
    {0, 0x041B, {100, 100, 0, 0}},            // Rectangle
};

std::vector<Record> withRecord(Record r) {
    std::vector<Record> v = kSquare;
    v.insert(v.begin() + 2, std::move(r));
    return v;
}

std::size_t count(const WmfPicture& p, std::uint32_t rgb) {
    std::size_t n = 0;
    for (std::uint32_t px : p.pixels)
        if ((px & 0xFFFFFF) == rgb && (px >> 24) == 0xFF) ++n;
    return n;
}

TEST(WmfPicture, TheExamplesTickAndCrossFitTheBox) {
    struct Case {
        const char* file;
        int boxW, boxH;
        int width, height;  // the drawings are 1000 x 900 units
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"OK.wmf", 100, 90, 100, 90, 0x2E8B2E},
        {"OK.wmf", 50, 90, 50, 45, 0x2E8B2E},
        {"ESC.wmf", 100, 200, 100, 90, 0xC02020},
        {"ESC.wmf", 300, 45, 50, 45, 0xC02020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + std::to_string(c.boxW) + "x" + std::to_string(c.boxH));
        const WmfPicture p = panel::loadWmf(sourceDir() + "/example/project/Standard/" + c.file, c.boxW, c.boxH);
        ASSERT_EQ(p.error, WmfError::None) << panel::wmfErrorText(p.error);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
        // The symbol covers a good part of the face.
        EXPECT_GT(count(p, c.colour), p.pixels.size() / 20);
    }
}

TEST(WmfPicture, BrokenInputsGiveNoPictureAndTheirReason) {
    const Bytes placeableKeyOnly = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0};
    const std::string hello = "hello world, not a metafile";
    const Bytes text(hello.begin(), hello.end());
    Bytes tooLarge = metafile(kSquare);
    tooLarge.resize(panel::kMaxWmfBytes + 1, 0);
    Bytes endless = metafile(kSquare);
    endless.resize(endless.size() - 6);  // the end record is gone
    struct Case {
        const char* what;
        Bytes bytes;
        int boxW, boxH;
        WmfError expected;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing", {}, 100, 90, WmfError::NotMetafile});
    cases.push_back({"text", text, 100, 90, WmfError::NotMetafile});
    cases.push_back({"placeable key without headers", placeableKeyOnly, 100, 90, WmfError::NotMetafile});
    cases.push_back({"unknown version", metafile(kSquare, true, 16, 0x0200), 100, 90, WmfError::NotMetafile});
    cases.push_back({"more than the size limit", tooLarge, 100, 90, WmfError::TooLarge});
    cases.push_back({"empty box", metafile(kSquare), 0, 90, WmfError::BadSize});
    cases.push_back({"box beyond the side limit", metafile(kSquare), 100, panel::kMaxWmfSide + 1, WmfError::BadSize});
    cases.push_back({"record shorter than its header", metafile(withRecord(Record{2, 0x0106, {}})), 100, 90, WmfError::BadRecord});
    cases.push_back({"record past the end", metafile(withRecord(Record{4000, 0x0106, {2}})), 100, 90, WmfError::BadRecord});
    cases.push_back({"pattern brush with a bitmap", metafile(withRecord(Record{0, 0x0142, {0, 0, 0, 0}})), 100, 90, WmfError::Bitmap});
    cases.push_back({"stretched bitmap", metafile(withRecord(Record{0, 0x0F43, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})), 100, 90, WmfError::Bitmap});
    cases.push_back({"no end record", endless, 100, 90, WmfError::Scan});
    cases.push_back({"no records at all", metafile({}, false), 100, 90, WmfError::Scan});
    cases.push_back({"record table beyond the memory cap", metafile(kSquare, true, 0x7FFFFFFF), 100, 90, WmfError::Scan});
    cases.push_back({"nothing drawn", metafile({kSquare[0], kSquare[1]}), 100, 90, WmfError::NoExtent});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WmfPicture p = panel::renderWmf(c.bytes.data(), c.bytes.size(), c.boxW, c.boxH);
        EXPECT_EQ(p.error, c.expected) << panel::wmfErrorText(p.error);
        EXPECT_TRUE(p.empty());
    }
    // The well-formed square itself renders: the cases above fail for their one fault only.
    const Bytes good = metafile(kSquare);
    const WmfPicture p = panel::renderWmf(good.data(), good.size(), 100, 90);
    EXPECT_EQ(p.error, WmfError::None) << panel::wmfErrorText(p.error);
    EXPECT_EQ(p.width, 90);
    EXPECT_GT(count(p, 0x008000), p.pixels.size() * 3 / 4) << "all but the default black pen's outline";
}

TEST(WmfPicture, FilesThatCannotBeReadOrAreTooLargeAreNotRead) {
    ProjectCopy dir;
    const fs::path big = fs::path(dir.path()) / "big.wmf";
    {
        std::ofstream f(big, std::ios::binary);
        const Bytes head = metafile(kSquare);
        f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    }
    fs::resize_file(big, panel::kMaxWmfBytes + 1);
    struct Case {
        const char* what;
        std::string path;
        WmfError expected;
    };
    const Case cases[] = {
        {"missing", dir.file("Standard/none.wmf"), WmfError::Unreadable},
        {"a folder", dir.file("Standard"), WmfError::Unreadable},
        {"larger than the limit", big.string(), WmfError::TooLarge},
        {"a GIF", dir.file("Standard/F_Home_1280.gif"), WmfError::NotMetafile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WmfPicture p = panel::loadWmf(c.path, 100, 90);
        EXPECT_EQ(p.error, c.expected) << panel::wmfErrorText(p.error);
        EXPECT_TRUE(p.empty());
    }
}

// A measurement, not a check: what one footer picture costs to render (once per key and size).
TEST(WmfPicture, RenderTimeIsPrinted) {
    const std::string ok = sourceDir() + "/example/project/Standard/OK.wmf";
    constexpr int kRuns = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) ASSERT_FALSE(panel::loadWmf(ok, 100, 90).empty());
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
    std::cout << "OK.wmf at 100 x 90: " << took.count() / kRuns << " ms per render\n";
}

}  // namespace
}  // namespace tavoline::test
