// Saved captures read back: lines taken apart, captures split where the file's next capture
// begins, lines that are not readings counted and skipped; a stretch's statistics against a
// two-pass computation over the same readings; and --analyze run as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ProgramProcess.h"
#include "SavedCapture.h"
#include "TCaptureCsvReader.h"
#include "TCaptureReview.h"
#include "TCaptureSelection.h"
#include "TestTempDir.h"

namespace {

// Expected figures for one column. The deviation is the population one (divided by the count, not
// count minus one), as the JSON case below shows: currents 100, 200, -300 and 400 give mean 100,
// squared distances summing to 260000, and sqrt(260000 / 4) = 254.951.
struct Figures {
    uint64_t count = 0;
    int64_t min = 0, max = 0;
    double mean = 0, deviation = 0;
};

// Two passes over the values: the mean first, then the squared distances from it.
Figures TwoPass(const std::vector<int64_t>& Values) {
    Figures f;
    f.count = Values.size();
    // No values leaves count 0 and every other figure 0, the same defaults a stretch with no
    // readings is compared against.
    if (Values.empty())
        return f;
    // Sums are kept in long double so that adding thousands of int64 readings loses no precision
    // before the division.
    long double sum = 0;
    f.min = f.max = Values[0];
    for (int64_t v : Values) {
        sum += v;
        f.min = std::min(f.min, v);
        f.max = std::max(f.max, v);
    }
    const long double mean = sum / Values.size();
    long double squares = 0;
    for (int64_t v : Values)
        squares += (v - mean) * (v - mean);
    f.mean = static_cast<double>(mean);
    f.deviation = static_cast<double>(std::sqrt(squares / Values.size()));
    return f;
}

// Count, min and max must match exactly. Mean and deviation may differ by at most 1e-9 in absolute
// terms, which leaves room only for rounding differences from the one-pass running computation.
void ExpectFigures(const TRunningStats& Got, const Figures& Want) {
    EXPECT_EQ(Got.Count(), Want.count);
    EXPECT_EQ(Got.Min(), Want.min);
    EXPECT_EQ(Got.Max(), Want.max);
    EXPECT_NEAR(Got.Mean(), Want.mean, 1e-9);
    EXPECT_NEAR(Got.Deviation(), Want.deviation, 1e-9);
}

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs the capture program with --analyze in front of Args, with its output and errors sent to
// out.txt and err.txt in Dir. It returns the exit code along with the text of both files, which is
// read after Wait returns.
Outcome Analyze(const TestTempDir& Dir, const std::vector<std::string>& Args) {
    std::vector<std::string> argv{ZELTO_TEST_CAPTURA, "--analyze"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    ProgramProcess program(argv, Dir / "out.txt", Dir / "err.txt");
    const int code = program.Wait();
    return {code, FileContent(Dir / "out.txt"), FileContent(Dir / "err.txt")};
}

// Two captures with what a real file meets between and after them: a line cut by a power loss,
// another program's lines, a line far too long, a Windows line end, and a last line without its end.
const char* const kTwoCaptures =
    "0;13/12/2026 10:00:00;0;100;3300;0;1\n"
    "1;13/12/2026 10:00:00;100;200;3301;1;1\n"
    "2;13/12/2026 10:00:0\n"
    "time,current,voltage\n"
    "2;13/12/2026 10:00:00;200;-300;3302;0;0\r\n"
    "3;13/12/2026 10:00:00;300;400;3303;0;0\n"
    "0;13/12/2026 11:30:00;0;7;0;0;0\n"
    "\n"
    "1;13/12/2026 11:30:01;500;9;0;0;0\n"
    "2;13/12/2026 11:30:01;1000;11;0;0;0\n"
    "3;13/12/2026 11:30:02;150";

}  // namespace

// Fields are counter;date;milliseconds;current;voltage;digital1;digital2. The milliseconds and the
// current may be negative, while the counter and the voltage may not. A single trailing carriage
// return is accepted, but a 20-digit field is refused even when its value is small.
TEST(TCaptureCsvReader, LinesThatAreReadingsAndLinesThatAreNot) {
    struct Case {
        const char* line;
        bool reading;
    };
    const Case cases[] = {
        {"0;13/12/2026 10:00:00;0;-4999;1;0;255", true},
        {"2147483647;01/01/2000 00:00:00;-2147483648;2147483647;2147483647;1;0", true},
        {"5;13/12/2026 10:00:00;500;12;3300;0;1\r", true},
        {"2147483648;13/12/2026 10:00:00;0;0;0;0;0", false},  // past the 32-bit counter
        {"1;13/12/2026 10:00:00;0;0;0;256;0", false},         // a digital input is one byte
        {"1;13/12/2026 10:00:00;0;0;-1;0;0", false},          // no voltage below 0
        {"-1;13/12/2026 10:00:00;0;0;0;0;0", false},
        {"1;13-12-2026 10:00:00;0;0;0;0;0", false},
        {"1;13/12/2026 10:00:00;0;0;0;0", false},
        {"1;13/12/2026 10:00:00;0;0;0;0;0;0", false},
        {"1;13/12/2026 10:00:00;0;1 2;0;0;0", false},
        {"1;13/12/2026 10:00:00;00000000000000000001;0;0;0;0", false},
        {"1,13/12/2026 10:00:00,0,0,0,0,0", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TCaptureCsvReading reading;
        // The line is handed over as a begin and end pair taken from strlen, so parsing relies on
        // the end pointer and not on a terminator.
        EXPECT_EQ(TCaptureCsvReader::ParseLine(c.line, c.line + std::strlen(c.line), reading), c.reading);
    }
    TCaptureCsvReading r;
    const std::string line = "7;13/12/2026 10:00:05;-12;-34;56;1;0";
    ASSERT_TRUE(TCaptureCsvReader::ParseLine(line.data(), line.data() + line.size(), r));
    EXPECT_EQ(r.Leitura, 7u);
    EXPECT_EQ(r.Milissegundos, -12);
    EXPECT_EQ(r.Corrente, -34);
    EXPECT_EQ(r.Tensao, 56u);
    EXPECT_EQ(r.Digital1, 1);
    EXPECT_EQ(r.Digital2, 0);
    EXPECT_EQ(std::string(r.Data, TCaptureCsvReading::kDateLen), "13/12/2026 10:00:05");
}

// The 100000-byte line goes just before the second capture's first line, whose counter is 0 again,
// so the over-long line is counted as ignored while the split still falls at that reading.
TEST(TCaptureCsvReader, SplitsCapturesAndSkipsWhatIsNotAReading) {
    TestTempDir dir;
    const std::string longLine(100000, '7');
    std::string text = kTwoCaptures;
    text.insert(text.find("0;13/12/2026 11:30:00"), longLine + "\n");
    const std::string path = dir.File("two.csv", text);
    TCaptureCsvReader reader;
    std::string error;
    ASSERT_EQ(reader.Read(path, nullptr, error), 1) << error;
    const auto& captures = reader.Captures();
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0].Inicio, "13/12/2026 10:00:00");
    // The four readings come from the counters 0, 1, 2 and 3, with the line ending in a carriage
    // return counted. DurationMs is last ms minus first: 300 - 0.
    EXPECT_EQ(captures[0].Readings, 4u);
    EXPECT_EQ(captures[0].DurationMs, 300);
    EXPECT_TRUE(captures[0].LerTensao);
    EXPECT_EQ(captures[0].Ignoradas, 2u);
    EXPECT_EQ(text.substr(captures[0].Begin, 2), "0;");
    EXPECT_EQ(text.substr(captures[0].End - 9, 9), "3303;0;0\n");
    EXPECT_EQ(captures[1].Inicio, "13/12/2026 11:30:00");
    EXPECT_EQ(captures[1].Readings, 3u);
    EXPECT_EQ(captures[1].DurationMs, 1000);
    // All voltages in the second capture are 0, and that capture reports LerTensao as false.
    EXPECT_FALSE(captures[1].LerTensao);
    // The cut line, the header, the long line, the empty line and the unfinished last line.
    EXPECT_EQ(reader.LinhasIgnoradas(), 5u);
    // The first ignored line is the cut one, which is the file's third line counting from 1.
    EXPECT_EQ(reader.PrimeiraIgnorada(), 3u);

    // The second capture alone, by its bytes, reads the same.
    TCaptureCsvReader again;
    // When Begin and End are passed as byte limits, only that capture is read, and just 1 ignored
    // line falls inside the range, against 5 for the whole file.
    ASSERT_EQ(again.Read(path, nullptr, error, captures[1].Begin, captures[1].End), 1);
    ASSERT_EQ(again.Captures().size(), 1u);
    EXPECT_EQ(again.Captures()[0].Readings, 3u);
    EXPECT_EQ(again.LinhasIgnoradas(), 1u);

    // A missing file returns 0, and the error text names the path.
    EXPECT_EQ(reader.Read(dir / "missing.csv", nullptr, error), 0);
    EXPECT_NE(error.find("missing.csv"), std::string::npos);
}

// Random captures and random stretches of them: every figure as two passes over the same readings
// give it; the charge and the energy by the trapezoidal rule summed exactly.
TEST(TCaptureSelection, AgreesWithTwoPassesOverTheSameReadings) {
    TestTempDir dir;
    std::mt19937 random(26);
    for (const bool lerTensao : {true, false}) {
        const SavedCapture capture = SavedCapture::Random(20000, lerTensao ? 1 : 2, lerTensao);
        // A capture before it in the same file, which the default (the last) leaves out.
        const std::string path = dir.File("random.csv", SavedCapture::Random(50, 3).csv + capture.csv);
        const int64_t end = capture.readings.back().ms;
        for (int round = 0; round < 6; round++) {
            std::uniform_int_distribution<int64_t> mark(0, end);
            int64_t from = mark(random), to = mark(random);
            if (from > to)
                std::swap(from, to);
            // Round 0 takes the whole capture through kAll. The other rounds take random bounds in
            // 0..end, ordered so that from <= to.
            if (round == 0)
                from = 0, to = TCaptureSelection::kAll;
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            TCaptureSelection selection(-1, from, to);
            TCaptureCsvReader reader;
            std::string error;
            ASSERT_EQ(reader.Read(path, &selection, error), 1) << error;

            std::vector<int64_t> currents, voltages;
            long double charge2 = 0, energy2 = 0;
            const SavedReading* last = nullptr;
            for (const SavedReading& r : capture.readings) {
                if (r.ms < from || r.ms > to)
                    continue;
                currents.push_back(r.corrente);
                voltages.push_back(r.tensao);
                if (last != nullptr) {
                    const long double dt = r.ms - last->ms;
                    // Trapezoid sums are kept in mA·ms before the halving. For the first capture
                    // of kTwoCaptures this is 300·100 - 100·100 + 100·100 = 30000. Halved and
                    // divided by 3600000 that gives 0.004167 mAh.
                    charge2 += (static_cast<long double>(last->corrente) + r.corrente) * dt;
                    energy2 += (static_cast<long double>(last->corrente) * last->tensao +
                                static_cast<long double>(r.corrente) * r.tensao) *
                               dt;
                }
                last = &r;
            }
            const TCaptureStats& stats = selection.Stats();
            ExpectFigures(stats.Corrente(), TwoPass(currents));
            if (lerTensao)
                ExpectFigures(stats.Tensao(), TwoPass(voltages));
            EXPECT_EQ(stats.Tensao().Count(), lerTensao ? currents.size() : 0u);
            const double charge = static_cast<double>(charge2 / 2 / 3600000);
            // Current times voltage is in µW, so the extra /1000 gives mW, and ms/3600000 gives
            // hours.
            const double energy = static_cast<double>(energy2 / 2 / 1000 / 3600000);
            // The tolerance is relative, 1e-12 of the expected value, so an expected value of
            // exactly 0 must be matched exactly.
            EXPECT_NEAR(stats.ChargeMAh(), charge, std::abs(charge) * 1e-12);
            EXPECT_NEAR(stats.EnergyMWh(), lerTensao ? energy : 0, std::abs(energy) * 1e-12);
            ASSERT_FALSE(currents.empty());
            // When from is 0 the stretch must start at 0. Otherwise the check only holds if
            // StartMs is not before from, because max(from, StartMs) equals StartMs exactly then.
            EXPECT_EQ(selection.StartMs(), from == 0 ? 0 : std::max<int64_t>(from, selection.StartMs()));
            EXPECT_LE(selection.EndMs(), to);
            EXPECT_EQ(stats.DurationMs(), static_cast<uint64_t>(selection.EndMs() - selection.StartMs()));
        }
    }
}

// Exit code 0 means success, 2 means a usage error, and 3 means a file or capture problem: a
// missing file, a file with no capture, a capture number out of range, or a JSON path that cannot
// be written.
TEST(TCaptureAnalyze, CommandLineExitCodesAndOutput) {
    TestTempDir dir;
    const std::string two = dir.File("two.csv", kTwoCaptures);
    const std::string empty = dir.File("other.csv", "time,current\n1,2\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    // With no --capture the last capture is shown. Its currents are 7, 9 and 11 at 0, 500 and 1000
    // ms, so the deviation is sqrt(8/3) = 1.633 and the charge is (16·500 + 20·500) / 2 / 3600000
    // = 0.0025.
    const Case cases[] = {
        {{two},
         0,
         "Captura '2' de '2' - início '13/12/2026 11:30:00' - Trecho de '0' ms a '1000' ms - Leituras '3'\n"
         "ESTATÍSTICAS - Corrente: mín '7' máx '11' média '9.000' desvio '1.633' mA - Tensão: não lida - "
         "Carga '0.002500' mAh - Duração '1000' ms\n",
         "Linhas ignoradas no arquivo '" + two + "' (não são leituras): 4, a primeira na linha 3.\n"},
        // 100..300 ms of the first: 200, -300 and 400 mA; (200 - 300) / 2 × 100 + (-300 + 400) / 2 × 100.
        {{two, "--capture", "1", "--from", "100", "--to=300"},
         0,
         "Trecho de '100' ms a '300' ms - Leituras '3'\nESTATÍSTICAS - Corrente: mín '-300' máx '400' média "
         "'100.000' desvio '294.392' mA - Tensão: mín '3301' máx '3303'",
         ""},
        {{two, "--capture", "list"},
         0,
         "Captura '1' - início '13/12/2026 10:00:00' - leituras '4' - duração '300' ms\n"
         "Captura '2' - início '13/12/2026 11:30:00' - leituras '3' - duração '1000' ms\n",
         ""},
        {{two, "--from", "2000"}, 0, "Leituras '0'\nESTATÍSTICAS - Corrente: sem leituras", ""},
        {{two, "--capture", "3"}, 3, "", "tem 2 capturas; não há a captura 3"},
        {{empty}, 3, "", "não tem nenhuma captura"},
        {{dir / "missing.csv"}, 3, "", "Falha ao abrir o arquivo"},
        {{two, "--capture", "0"}, 2, "", "valor inválido para --capture: '0'"},
        {{two, "--from", "5", "--to", "4"}, 2, "", "--from depois de --to"},
        {{two, "--from", "-5"}, 2, "", "valor inválido para --from"},
        {{two, "--bogus", "1"}, 2, "", "opção desconhecida '--bogus'"},
        {{}, 2, "", "falta o valor de --analyze"},
        {{"--help"}, 0, "uso: Kavix-Captura --analyze ARQUIVO.csv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
        const Outcome got = Analyze(dir, c.args);
        EXPECT_EQ(got.code, c.code) << got.err;
        // These are substring checks, and find of an empty string returns 0, so an empty expected
        // out or err places no condition on that stream.
        EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
        EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
    }
    // The same JSON object a capture writes at its stop.
    const Outcome json = Analyze(dir, {two, "--capture", "1", "--stats-json", dir / "stats.json"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(FileContent(dir / "stats.json"),
              "{\"readings\":4,\"duration_ms\":300,\"current_mA\":{\"min\":-300,\"max\":400,\"mean\":100.000,"
              "\"std\":254.951},\"voltage_mV\":{\"min\":3300,\"max\":3303,\"mean\":3301.500,\"std\":1.118},"
              "\"charge_mAh\":0.004167,\"energy_mWh\":0.013756}\n");
    // A JSON path in a folder that does not exist ends with code 3.
    EXPECT_EQ(Analyze(dir, {two, "--stats-json", dir / "no/such/folder/s.json"}).code, 3);
}

// The window's reads of a capture after its opening: the stretch's statistics from the blocks that
// hold it, the readings of a run of blocks, and the stretch written out as a capture of its own.
TEST(TCaptureReview, StretchesReadBackFromTheirBlocks) {
    TestTempDir dir;
    const SavedCapture first = SavedCapture::Random(3000, 11);
    const SavedCapture last = SavedCapture::Random(500, 12, false);
    const std::string path = dir.File("two.csv", first.csv + "cut;13/12\n" + last.csv);
    TCaptureReview review;
    std::string error;
    // Open picks the last capture (Current 1) and counts the "cut;13/12" line as the single
    // ignored line.
    ASSERT_EQ(review.Open(path, error), 1) << error;
    ASSERT_EQ(review.Captures().size(), 2u);
    EXPECT_EQ(review.Current(), 1u);
    EXPECT_EQ(review.LinhasIgnoradas(), 1u);
    EXPECT_EQ(review.Whole().Stats().Readings(), 500u);
    EXPECT_FALSE(review.Whole().Stats().LerTensao());
    // Show(0) switches to the first capture, and Whole() then reports that capture's voltage being
    // read.
    ASSERT_EQ(review.Show(0, error), 1) << error;
    EXPECT_EQ(review.Index().Readings(), 3000u);
    EXPECT_TRUE(review.Whole().Stats().LerTensao());

    const auto& r = first.readings;
    std::mt19937 random(5);
    for (int round = 0; round < 10; round++) {
        std::uniform_int_distribution<size_t> at(0, r.size() - 1);
        size_t a = at(random), b = at(random);
        if (a > b)
            std::swap(a, b);
        TCaptureSelection selection(0, 0, 0);
        // The expected readings are indices a to b inclusive of the first capture, and the
        // stretch's start and end are those readings' times.
        ASSERT_EQ(review.Select(r[a].ms, r[b].ms, selection, error), 1) << error;
        std::vector<int64_t> currents;
        for (size_t i = a; i <= b; i++)
            currents.push_back(r[i].corrente);
        ExpectFigures(selection.Stats().Corrente(), TwoPass(currents));
        EXPECT_EQ(selection.StartMs(), r[a].ms);
        EXPECT_EQ(selection.EndMs(), r[b].ms);
    }

    std::vector<TCaptureReviewPoint> points;
    // Blocks 3 up to but not including 5 give 2·kBlock points, starting at reading 3·kBlock.
    ASSERT_EQ(review.Points(3, 5, points, error), 1);
    ASSERT_EQ(points.size(), 2 * TCaptureIndex::kBlock);
    for (size_t i = 0; i < points.size(); i++) {
        const SavedReading& want = r[3 * TCaptureIndex::kBlock + i];
        ASSERT_EQ(points[i].TempoMs, want.ms);
        ASSERT_EQ(points[i].Corrente, want.corrente);
        ASSERT_EQ(points[i].Tensao, want.tensao);
    }

    // The export of r[100] to r[102] writes three lines numbered from 0, with times shifted so
    // that the first is 0 ms.
    ASSERT_EQ(review.ExportCsv(r[100].ms, r[102].ms, dir / "stretch.csv", error), 1) << error;
    std::string want;
    for (size_t i = 100; i <= 102; i++) {
        SavedReading renumbered = r[i];
        renumbered.ms -= r[100].ms;
        want += SavedCapture::Line(i - 100, renumbered);
    }
    EXPECT_EQ(FileContent(dir / "stretch.csv"), want);
    // An unwritable path returns 0, and the error names it.
    EXPECT_EQ(review.ExportCsv(0, 10, dir / "no/folder/x.csv", error), 0);
    EXPECT_NE(error.find("no/folder/x.csv"), std::string::npos);

    // A file with no reading lines makes Open fail with the same message as --analyze.
    EXPECT_EQ(review.Open(dir.File("other.csv", "a,b\n"), error), 0);
    EXPECT_NE(error.find("não tem nenhuma captura"), std::string::npos);
}
