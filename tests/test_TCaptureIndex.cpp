// The min/max index against brute-force passes over the readings: for random captures, random
// stretches and any number of columns, each column holds exactly the extremes of the readings of the
// blocks that start in it, and no reading's extreme is lost at any zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "SavedCapture.h"
#include "TCaptureIndex.h"
#include "TestTempDir.h"

namespace {

TCaptureIndex Load(const std::string& Path, int64_t Capture) {
    TCaptureIndex index(Capture);
    TCaptureCsvReader reader;
    std::string error;
    EXPECT_EQ(reader.Read(Path, &index, error), 1) << error;
    const size_t which = Capture < 0 ? reader.Captures().size() - 1 : static_cast<size_t>(Capture);
    index.Finish(reader.Captures()[which].End);
    return index;
}

TCaptureCsvReading AsReading(const SavedReading& R) {
    TCaptureCsvReading out;
    out.Corrente = R.corrente;
    out.Tensao = R.tensao;
    out.Digital1 = static_cast<uint8_t>(R.digital1);
    out.Digital2 = static_cast<uint8_t>(R.digital2);
    return out;
}

}  // namespace

TEST(TCaptureIndex, ColumnsHoldEveryExtremeAtEveryZoom) {
    TestTempDir dir;
    std::mt19937 random(2626);
    for (const size_t count : {1ul, 31ul, 33ul, 5000ul, 70001ul}) {
        SCOPED_TRACE(count);
        const SavedCapture capture = SavedCapture::Random(count, static_cast<uint32_t>(count));
        // The index is of the last capture: one before it must not leak into it.
        const TCaptureIndex index =
            Load(dir.File("c.csv", SavedCapture::Random(100, 9).csv + capture.csv), -1);
        const auto& r = capture.readings;
        ASSERT_EQ(index.Readings(), count);
        ASSERT_EQ(index.Blocks(), (count + TCaptureIndex::kBlock - 1) / TCaptureIndex::kBlock);
        const int64_t end = r.back().ms;
        for (int round = 0; round < 40; round++) {
            std::uniform_int_distribution<int64_t> mark(-50, end + 50);
            int64_t from = mark(random), to = mark(random);
            if (from > to)
                std::swap(from, to);
            if (round == 0)
                from = 0, to = end;
            const int columns = std::uniform_int_distribution<int>(1, 900)(random);
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to) + " in " + std::to_string(columns));
            std::vector<TCaptureExtremes> got;
            index.Columns(from, to, columns, got);
            ASSERT_EQ(got.size(), static_cast<size_t>(columns));

            // Brute force: each reading to the column where its block starts.
            std::vector<TCaptureExtremes> want(static_cast<size_t>(columns));
            const double width = static_cast<double>(std::max<int64_t>(to - from, 1)) / columns;
            std::vector<int> columnOf(r.size(), -1);
            for (size_t i = 0; i < r.size(); i++) {
                const size_t first = i / TCaptureIndex::kBlock * TCaptureIndex::kBlock;
                const size_t last = std::min(first + TCaptureIndex::kBlock, r.size()) - 1;
                if (r[last].ms < from || r[first].ms > to)
                    continue;
                const double at = std::floor(static_cast<double>(std::max(r[first].ms, from) - from) / width);
                columnOf[i] = static_cast<int>(std::clamp(at, 0.0, columns - 1.0));
                want[static_cast<size_t>(columnOf[i])].Add(AsReading(r[i]));
            }
            for (int c = 0; c < columns; c++)
                ASSERT_TRUE(got[static_cast<size_t>(c)] == want[static_cast<size_t>(c)]) << "column " << c;

            // No spike lost: where a column is wider than a block (narrower views draw every reading), each
            // reading of the stretch lies within a column at most one away from its own time's column.
            const bool wide = width >= 20.0 * TCaptureIndex::kBlock;
            for (size_t i = 0; wide && i < r.size(); i++) {
                if (r[i].ms < from || r[i].ms > to)
                    continue;
                const int own =
                    std::clamp(static_cast<int>(std::floor((r[i].ms - from) / width)), 0, columns - 1);
                bool shown = false;
                for (int c = std::max(own - 1, 0); c <= std::min(own + 1, columns - 1) && !shown; c++) {
                    const TCaptureExtremes& e = got[static_cast<size_t>(c)];
                    shown = !e.Empty() && e.MinCorrente <= r[i].corrente && r[i].corrente <= e.MaxCorrente &&
                            e.MinTensao <= r[i].tensao && r[i].tensao <= e.MaxTensao;
                }
                ASSERT_TRUE(shown) << "reading " << i << " at " << r[i].ms;
            }
        }
        // Any run of blocks through the pyramid.
        for (int round = 0; round < 200; round++) {
            std::uniform_int_distribution<size_t> block(0, index.Blocks());
            size_t a = block(random), b = block(random);
            if (a > b)
                std::swap(a, b);
            TCaptureExtremes want;
            for (size_t i = a * TCaptureIndex::kBlock; i < std::min(b * TCaptureIndex::kBlock, r.size()); i++)
                want.Add(AsReading(r[i]));
            ASSERT_TRUE(index.Range(a, b) == want) << a << ".." << b;
        }
    }
}

TEST(TCaptureIndex, OneCaptureOfSeveralAndItsLinesInTheFile) {
    TestTempDir dir;
    const SavedCapture first = SavedCapture::Random(100, 1);
    const SavedCapture second = SavedCapture::Random(40, 2);
    const std::string text = first.csv + "damaged\n" + second.csv;
    const std::string path = dir.File("two.csv", text);
    const TCaptureIndex index = Load(path, 0);
    EXPECT_EQ(index.Readings(), 100u);
    EXPECT_EQ(index.DurationMs(), first.readings.back().ms);
    // The lines of blocks 1 and 2, and of the last block up to the capture's end.
    EXPECT_EQ(
        text.substr(index.BlockBegin(1), index.BlockEnd(3) - index.BlockBegin(1)),
        first.csv.substr(first.csv.find("\n32;") + 1, first.csv.find("\n96;") - first.csv.find("\n32;")));
    EXPECT_EQ(text.substr(index.BlockBegin(3), index.BlockEnd(4) - index.BlockBegin(3)),
              first.csv.substr(first.csv.find("\n96;") + 1));
    const TCaptureIndex last = Load(path, -1);
    EXPECT_EQ(last.Readings(), 40u);
    EXPECT_EQ(text.substr(last.BlockBegin(0), 2), "0;");
    EXPECT_LT(last.MemoryBytes(), 4096u);
}
