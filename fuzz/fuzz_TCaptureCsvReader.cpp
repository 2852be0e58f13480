// Arbitrary bytes as a saved capture file: read back into the review's index and statistics, and
// each line into the line parser. A line taken as a reading must print back to the same reading; the captures
// found must lie inside the file, one after another; the index must answer any view.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "TCaptureReview.h"

namespace {

void CheckLine(const char* Begin, const char* End) {
    TCaptureCsvReading r;
    if (!TCaptureCsvReader::ParseLine(Begin, End, r))
        return;
    char again[160];
    const int len = std::snprintf(again, sizeof(again), "%u;%.19s;%d;%d;%u;%u;%u", r.Leitura, r.Data,
                                  r.Milissegundos, r.Corrente, r.Tensao, r.Digital1, r.Digital2);
    // The fields printed back parse to the same reading (a line may spell a number with leading zeros).
    TCaptureCsvReading back;
    if (len <= 0 || !TCaptureCsvReader::ParseLine(again, again + len, back) || back.Leitura != r.Leitura ||
        back.Milissegundos != r.Milissegundos || back.Corrente != r.Corrente || back.Tensao != r.Tensao ||
        back.Digital1 != r.Digital1 || back.Digital2 != r.Digital2)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const char* text = reinterpret_cast<const char*>(Data);
    for (size_t start = 0; start <= Size;) {
        size_t end = start;
        while (end < Size && text[end] != '\n')
            end++;
        CheckLine(text + start, text + end);
        start = end + 1;
    }

    const std::string path = FuzzFolder() + "/capture.csv";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        std::abort();
    std::fwrite(Data, 1, Size, out);
    std::fclose(out);
    TCaptureReview review;
    std::string error;
    if (review.Open(path, error) == 0)
        return 0;
    uint64_t previousEnd = 0;
    for (const TCaptureCsvCapture& c : review.Captures()) {
        if (c.Begin < previousEnd || c.End <= c.Begin || c.End > Size || c.Readings == 0)
            std::abort();
        previousEnd = c.End;
    }
    const TCaptureIndex& index = review.Index();
    std::vector<TCaptureExtremes> columns;
    const int64_t duration = index.DurationMs();
    index.Columns(-5, duration + 5, 7, columns);
    index.Columns(duration / 3, duration / 2, 300, columns);
    TCaptureSelection selection(0, 0, 0);
    if (review.Select(0, duration, selection, error) == 0 ||
        selection.Stats().Readings() != review.Whole().Stats().Readings())
        std::abort();
    std::vector<TCaptureReviewPoint> points;
    if (review.Points(0, index.Blocks(), points, error) == 0 || points.size() != index.Readings())
        std::abort();
    return 0;
}
