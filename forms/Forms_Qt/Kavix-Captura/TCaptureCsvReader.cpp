#include "TCaptureCsvReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "TZeltoFile.h"

namespace {

// Read in blocks this large: big enough that the system calls cost little, small enough to stay
// out of the resident memory's way.
constexpr size_t kBlock = 1 << 20;

bool Digit(char C) {
    return C >= '0' && C <= '9';
}

// A decimal number of at most Max, with a leading minus sign when Signed; P moves past it. The
// separator that must follow is checked by the caller.
bool Number(const char*& P, const char* End, bool Signed, int64_t Max, int64_t& Out) {
    bool negative = false;
    if (Signed && P < End && *P == '-') {
        negative = true;
        P++;
    }
    const char* start = P;
    int64_t value = 0;
    // Eleven digits are more than any 32-bit field has, and cannot overflow 64 bits.
    while (P < End && Digit(*P) && P - start <= 11) {
        value = value * 10 + (*P - '0');
        P++;
    }
    if (P == start || P - start > 11 || value > Max + (negative ? 1 : 0))
        return false;
    Out = negative ? -value : value;
    return true;
}

bool Separator(const char*& P, const char* End) {
    if (P >= End || *P != ';')
        return false;
    P++;
    return true;
}

// "DD/MM/YYYY HH:MM:SS": digits and separators where the capture run puts them.
bool Date(const char*& P, const char* End) {
    static constexpr char kShape[] = "00/00/0000 00:00:00";
    if (End - P < static_cast<ptrdiff_t>(TCaptureCsvReading::kDateLen))
        return false;
    for (size_t i = 0; i < TCaptureCsvReading::kDateLen; i++) {
        if (kShape[i] == '0' ? !Digit(P[i]) : P[i] != kShape[i])
            return false;
    }
    P += TCaptureCsvReading::kDateLen;
    return true;
}

}  // namespace

bool TCaptureCsvReader::ParseLine(const char* Begin, const char* End, TCaptureCsvReading& Out) {
    if (End > Begin && End[-1] == '\r')
        End--;
    constexpr int64_t kInt32 = std::numeric_limits<int32_t>::max();
    const char* p = Begin;
    int64_t leitura = 0, ms = 0, corrente = 0, tensao = 0, d1 = 0, d2 = 0;
    if (!Number(p, End, false, kInt32, leitura) || !Separator(p, End))
        return false;
    Out.Data = p;
    if (!Date(p, End) || !Separator(p, End))
        return false;
    if (!Number(p, End, true, kInt32, ms) || !Separator(p, End) || !Number(p, End, true, kInt32, corrente) ||
        !Separator(p, End) || !Number(p, End, false, kInt32, tensao) || !Separator(p, End) ||
        !Number(p, End, false, 255, d1) || !Separator(p, End) || !Number(p, End, false, 255, d2) || p != End)
        return false;
    Out.Leitura = static_cast<uint32_t>(leitura);
    Out.Milissegundos = static_cast<int32_t>(ms);
    Out.Corrente = static_cast<int32_t>(corrente);
    Out.Tensao = static_cast<uint32_t>(tensao);
    Out.Digital1 = static_cast<uint8_t>(d1);
    Out.Digital2 = static_cast<uint8_t>(d2);
    return true;
}

void TCaptureCsvReader::Skip() {
    ignoradas++;
    if (primeiraIgnorada == 0)
        primeiraIgnorada = linha;
}

// False when the file holds more captures than a capture file can.
bool TCaptureCsvReader::Line(const char* Begin, const char* End, uint64_t Offset) {
    linha++;
    TCaptureCsvReading reading;
    if (!ParseLine(Begin, End, reading)) {
        Skip();
        return true;
    }
    // A reading numbered 0, or not after the one before, starts the next capture appended to the file.
    if (captures.empty() || reading.Leitura == 0 || reading.Leitura <= lastLeitura) {
        if (captures.size() >= kMaxCaptures) {
            return false;
        }
        TCaptureCsvCapture capture;
        capture.Inicio.assign(reading.Data, TCaptureCsvReading::kDateLen);
        capture.LerTensao = reading.Tensao != 0;
        capture.Begin = Offset;
        ignoradasAntes = ignoradas;
        captures.push_back(std::move(capture));
        tempoMs = 0;
        if (sink != nullptr)
            sink->CaptureBegins(captures.size() - 1, captures.back());
    } else {
        tempoMs += static_cast<uint32_t>(reading.Milissegundos) - static_cast<uint32_t>(lastMs);
    }
    lastLeitura = reading.Leitura;
    lastMs = reading.Milissegundos;
    TCaptureCsvCapture& capture = captures.back();
    capture.Readings++;
    capture.DurationMs = tempoMs;
    capture.End = Offset + static_cast<uint64_t>(End - Begin) + 1;
    capture.Ignoradas = ignoradas - ignoradasAntes;
    if (sink != nullptr)
        sink->Reading(tempoMs, reading, Offset);
    return true;
}

int TCaptureCsvReader::Read(const std::string& Path, TCaptureCsvSink* Sink, std::string& Error, uint64_t From,
                            uint64_t To) {
    *this = TCaptureCsvReader();
    sink = Sink;
    TZeltoFile file;
    if (file.Open(Path.c_str(), "rb") == 0) {
        Error = "Falha ao abrir o arquivo '" + Path + "': " + std::strerror(errno);
        return 0;
    }
    fileSize = static_cast<uint64_t>(std::max<int64_t>(file.GetSize(), 0));
    const uint64_t end = To == 0 ? fileSize : std::min(To, fileSize);
    if (From != 0 && fseeko(file.File, static_cast<off_t>(From), SEEK_SET) != 0) {
        Error = "Falha ao ler o arquivo '" + Path + "': " + std::strerror(errno);
        return 0;
    }
    // A short stretch (the blocks a pan brings into view) needs no more than its own bytes.
    std::vector<char> buffer(std::min<uint64_t>(kBlock, end > From ? end - From : 0) + kMaxLine);
    size_t kept = 0;         // bytes of an unfinished line at the buffer's start
    bool overlong = false;   // inside a line too long to be a reading: skipped up to its end
    uint64_t offset = From;  // the file offset of the buffer's first byte
    while (offset + kept < end) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kBlock, end - offset - kept));
        const int64_t got = file.Read(buffer.data() + kept, want);
        if (got <= 0) {
            if (std::ferror(file.File) != 0) {
                Error = "Falha ao ler o arquivo '" + Path + "': " + std::strerror(errno);
                return 0;
            }
            break;
        }
        const char* begin = buffer.data();
        const char* last = begin + kept + got;
        const char* start = begin;
        while (const char* feed =
                   static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(last - start)))) {
            if (overlong) {
                overlong = false;
            } else if (!Line(start, feed, offset + static_cast<uint64_t>(start - begin))) {
                Error = "O arquivo '" + Path + "' tem mais de " + std::to_string(kMaxCaptures) +
                        " capturas: não é um arquivo de captura.";
                return 0;
            }
            start = feed + 1;
        }
        const size_t rest = static_cast<size_t>(last - start);
        if (overlong || rest > kMaxLine) {
            // Only its end matters now.
            if (!overlong) {
                linha++;
                Skip();
            }
            overlong = true;
            offset += static_cast<uint64_t>(last - begin);
            kept = 0;
        } else {
            offset += static_cast<uint64_t>(start - begin);
            std::memmove(buffer.data(), start, rest);
            kept = rest;
        }
    }
    // A last line without its line feed was cut (a power loss, or a capture still writing).
    if (kept != 0 && !overlong) {
        linha++;
        Skip();
    }
    return 1;
}
