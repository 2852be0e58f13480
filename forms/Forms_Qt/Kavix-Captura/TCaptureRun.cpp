#include "TCaptureRun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "TCaptureListener.h"
#include "TZeltoLogText.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TZeltoTrace.h"

// The log names these operations after the capture window they belonged to; log readers look for
// those names.

namespace {

const char kAcknowledgement[] = "KAVIX-SDC:OK";
constexpr int kBaudRate = 115200;
// The acknowledgement must begin within this time.
constexpr int kAckWaitS = 1;
constexpr int kAckBufferSize = 30;
// A packet already announced by waiting input must begin within this time.
constexpr int kPacketStartMs = 10;
// While the device is quiet the worker waits this long at most between looks at the CSV file's
// once-a-second write-out; a stop wakes it at once.
constexpr int kIdleWaitMs = 1000;
// Packets read back to back between looks at whether the CSV file is due to be written out.
constexpr uint32_t kWriteOutCheckPackets = 256;
// While a stop exchanges its command on the port the worker only waits for the port to close.
constexpr uint32_t kStoppingPollMs = 10;

const struct {
    const char* text;
    float corrente;
} kModels[TCaptureRun::ModelCount] = {
    {"Kavix-UQD05 - Sensor de Corrente / Máximo 5 Amperes", 5000},
    {"Kavix-UQD20 - Sensor de Corrente / Máximo 20 Amperes", 20000},
    {"Kavix-UQD30 - Sensor de Corrente / Máximo 30 Amperes", 30000},
};

bool IsModel(int index) {
    return index >= 0 && index < TCaptureRun::ModelCount;
}

void CountBytesRead(TZeltoSerial* Port, int Event, const void* Data, int Len) {
    (void)Data;
    if (Event == SERIAL_EVENT_READ && Len > 0)
        static_cast<TCaptureRun::TPortaSerial*>(Port)->BytesLidos.fetch_add(static_cast<uint64_t>(Len),
                                                                            std::memory_order_relaxed);
}

}  // namespace

TCaptureRun::TPortaSerial::TPortaSerial() {
    FuncEvent = &CountBytesRead;
}

TCaptureRun::TCaptureRun(TCaptureListener* Listener) : listener(Listener) {}

TCaptureRun::~TCaptureRun() {
    // Unlike a stop, the end of the owner sends the device nothing.
    parando = true;
    zeltoSerial.Close();
    ThreadSerial.Stop();
    ArquivoSaida.Close();
}

const char* TCaptureRun::ModelText(int Index) {
    return IsModel(Index) ? kModels[Index].text : "";
}

float TCaptureRun::ModelCorrenteMaxima(int Index) {
    return kModels[IsModel(Index) ? Index : 0].corrente;
}

// Every step in single precision, the operands' own type: a CSV line must read the same as those of
// earlier captures.
int32_t TCaptureRun::CorrenteMA(float CorrenteMaxima, uint16_t FundoEscala, uint16_t Amostra) {
    const float escala = CorrenteMaxima * 2 / FundoEscala * Amostra + 1;
    return static_cast<int32_t>(std::trunc(std::trunc(escala) - CorrenteMaxima));
}

uint32_t TCaptureRun::TensaoMV(double TensaoMaxima, uint16_t FundoEscala, uint16_t Amostra) {
    return static_cast<uint32_t>(std::trunc(TensaoMaxima / FundoEscala * Amostra + 1));
}

TCaptureStart TCaptureRun::Iniciar(const TCapturaConfig& Settings, std::string& ErrorText) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TFMain::bIniciarClick", "<%s>\n");
    TCaptureStart result = TCaptureStart::OpenFailed;
    ErrorText.clear();
    trace.Run([&] {
        Config = Settings;
        if (Config.PortaSerial.empty())
            ErrorText += "Selecione uma 'Porta Serial'.\n";
        if (Config.ArquivoOutput.empty())
            ErrorText += "Selecione o 'Arquivo de Saida'.\n";
        if (!ErrorText.empty()) {
            result = TCaptureStart::SettingsMissing;
            return;
        }
        zeltoSerial.BytesLidos = 0;
        if (ArquivoSaida.Open(Config.ArquivoOutput.c_str()) == 0) {
            ErrorText += "Falha ao abrir o arquivo '" + Config.ArquivoOutput + "'\n";
        } else if (zeltoSerial.Open(Config.PortaSerial.c_str(), kBaudRate, 0, 1) == 0) {
            ErrorText += "Falha ao abrir porta serial '" + Config.PortaSerial + "'\n";
        }
        if (!ErrorText.empty())
            return;
        Prepara();
        listener->CaptureStarting(Config.LerDigital1 != 0, EscalaGrafico);
        if (ThreadSerial.Start(&CallbackProcessaSerial, this) == 1)
            result = TCaptureStart::Started;
        else
            ErrorText += "Falha ao iniciar a leitura da porta serial '" + Config.PortaSerial + "'\n";
    });
    // Nothing of a failed start stays open.
    if (result != TCaptureStart::Started)
        Parar();
    trace.Leave(result == TCaptureStart::Started ? 1 : 0);
    return result;
}

void TCaptureRun::Prepara() {
    CorrenteMaxima = ModelCorrenteMaxima(Config.KavixModelo);
    EscalaGrafico = 1000;
    DadosSetCommand.Clear();
    DadosSetCommand.TempoAtualiza = static_cast<uint16_t>(Config.TempoAtualiza);
    DadosSetCommand.LerDigital1 = Config.LerDigital1 != 0 ? 1 : 0;
    DadosSetCommand.TempoAtualizaDigital1 = static_cast<uint16_t>(Config.TempoAtualizaDigital1);
    DadosSetCommand.LerTensao = Config.LerTensao != 0 ? 1 : 0;
    ContLeituras = 0;
    SomaTensao = 0;
    SomaCorrente = 0;
    Estatisticas.Clear(Config.LerTensao != 0);
    RegistrosInvalidos = 0;
    PacotesTamanhoErrado = 0;
    Reconhecido = -1;
    parando = false;
    statusHead = "CAPTURA INICIADA: '" + Config.PortaSerial + "' - " + ModelText(Config.KavixModelo) +
                 "\nULTIMA LEITURA - Tensão '";
}

void TCaptureRun::Parar() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TFMain::bPararClick", "<%s>\n");
    trace.Run([&] {
        parando = true;
        // The worker may be waiting for input with the port held; it lets go and leaves the port to
        // the stop command.
        zeltoSerial.CancelWait();
        {
            TZeltoMutex::Guard guard(MutexSerial);
            SetCommand(TCapturaComando::Parar);
            zeltoSerial.Close();
        }
        // The worker may be writing a line: the file closes once it has ended.
        ThreadSerial.Stop();
        ArquivoSaida.Close();
        listener->CaptureStopped();
    });
    trace.Leave();
}

bool TCaptureRun::IsAcknowledgement(const char* Answer, int Len) {
    // A full buffer holds no terminating zero.
    const size_t textLen = strnlen(Answer, static_cast<size_t>(Len));
    return Len > 0 && textLen == std::strlen(kAcknowledgement) &&
           std::memcmp(Answer, kAcknowledgement, textLen) == 0;
}

void TCaptureRun::TellWrongAnswer(const TZeltoTrace& Trace, const char* Answer, int Len) {
    if (Len == 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Tamanho do buffer recebido é invalido, lenBuffResp=[%d]\n", Len);
        return;
    }
    ZELTO_LOG(Trace, DBG_ERROR, "Reposta de OK não recebida, buffResp=[%s] lenBuffResp=[%d]\n",
              TZeltoLogText(Answer, strnlen(Answer, static_cast<size_t>(Len))).c_str(), Len);
}

int TCaptureRun::SetCommand(uint8_t Comando) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TFMain::SetCommand", "<%s Comando=[%u]>\n", Comando);
    int result = 0;
    trace.Run([&] {
        int sent = 0;
        {
            // The record is shared by both threads' commands: its first byte is set and sent at once.
            TZeltoMutex::Guard guard(zeltoSerial.Mutex);
            DadosSetCommand.Comando = Comando;
            uint8_t bytes[TCapturaComando::Size];
            DadosSetCommand.Encode(bytes);
            sent = zeltoSerial.Write(bytes, sizeof(bytes));
        }
        if (sent == 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha no envio dos DadosSetCommand, resultTmp=[%d]\n", sent);
            return;
        }
        // A device still sending readings (a capture left running, or one stopped a moment ago) may
        // send some before it answers: they are passed over while the acknowledgement's time lasts.
        // The first is told as any wrong answer is; how many there were, once the time is over.
        TZeltoStopwatch waited;
        waited.Start();
        uint32_t skipped = 0;
        for (;; skipped++) {
            const int64_t left = int64_t{kAckWaitS} * 1000 - static_cast<int64_t>(waited.GetElapsed());
            char answer[kAckBufferSize] = {};
            int len = sizeof(answer);
            if (left <= 0 || zeltoSerial.ReadPacketScape(answer, &len, 0, static_cast<int>(left)) == 0) {
                ZELTO_LOG(trace, DBG_ERROR, "Falha na zeltoSerial.Read, ao receber OK do DadosSetCommand\n");
                if (skipped > 1)
                    ZELTO_LOG(trace, DBG_ERROR, "Pacotes recebidos no lugar do OK: [%u]\n", skipped);
                return;
            }
            if (IsAcknowledgement(answer, len)) {
                result = 1;
                return;
            }
            if (skipped == 0)
                TellWrongAnswer(trace, answer, len);
        }
    });
    return trace.Leave(result);
}

void TCaptureRun::CallbackProcessaSerial(void* Param) {
    if (Param != nullptr)
        static_cast<TCaptureRun*>(Param)->ProcessaSerial();
}

int TCaptureRun::ProcessaSerial() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TFMain::ProcessaSerial", "<%s>\n");
    trace.Run([&] {
        SetCommand(TCapturaComando::Parar);
        // A stop that came meanwhile must not find the device started behind it.
        Reconhecido = parando ? 0 : SetCommand(TCapturaComando::Iniciar);
        if (Reconhecido == 1)
            ReadLoop(trace);
        SetCommand(TCapturaComando::Parar);
        zeltoSerial.Close();
    });
    listener->CaptureWorkerEnded();
    return trace.Leave(1);
}

void TCaptureRun::ReadLoop(const TZeltoTrace& Trace) {
    uint32_t packets = 0;
    while (zeltoSerial.IsOpen() != 0) {
        if (parando) {
            ZTRP.SleepMs(kStoppingPollMs);
        } else if (zeltoSerial.HasDataToRead() != 0) {
            ReadPacket(Trace);
            // A device that never pauses still gets its lines written out in time, without a look at
            // the clock for every packet.
            if (++packets % kWriteOutCheckPackets == 0)
                ArquivoSaida.WriteOutIfDue();
        } else {
            // Nothing more to read for now: what was read goes to the file before the wait, and the
            // file goes to disk when its second has passed.
            ArquivoSaida.WriteLines();
            ArquivoSaida.WriteOutIfDue();
            zeltoSerial.WaitDataToRead(0, kIdleWaitMs);
        }
    }
}

void TCaptureRun::ReadPacket(const TZeltoTrace& Trace) {
    int len = sizeof(DadosLeitura);
    if (zeltoSerial.ReadPacketScape(DadosLeitura, &len, 0, kPacketStartMs) == 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha na zeltoSerial.Read\n");
        return;
    }
    if (len == TCapturaLeitura::Size) {
        ProcessaLeitura();
        return;
    }
    PacotesTamanhoErrado++;
    ZELTO_LOG(Trace, DBG_ERROR, "Falha na leitura dos dados, lenRead=[%d]\n", len);
}

void TCaptureRun::ProcessaLeitura() {
    ZELTO_FRAME(trace, "TFMain::ProcessaLeitura");
    trace.Run([&] {
        if (LimiteLeituras != 0 && static_cast<uint32_t>(ContLeituras) >= LimiteLeituras)
            return;
        const TCapturaLeitura reading = TCapturaLeitura::Decode(DadosLeitura);
        if (!reading.IsValid()) {
            RegistrosInvalidos++;
            return;
        }
        TCaptureReadingUpdate update;
        update.Label = static_cast<uint32_t>(ContLeituras);
        const int32_t corrente = CorrenteMA(CorrenteMaxima, reading.FundoEscala, reading.AmostraCorrente);
        update.Corrente = EscalaGrafico / reading.FundoEscala * reading.AmostraCorrente;
        SomaCorrente += corrente;
        uint32_t tensao = 0;
        if (Config.LerTensao != 0) {
            tensao = TensaoMV(Config.TensaoMaxima, reading.FundoEscala, reading.AmostraTensao);
            update.LerTensao = true;
            update.Tensao = EscalaGrafico / reading.FundoEscala * reading.AmostraTensao;
            SomaTensao += tensao;
        }
        if (Config.LerDigital1 != 0) {
            update.LerDigital1 = true;
            update.Digital1 = reading.Digital1 != 0 ? EscalaGrafico - 1 : 1;
            update.Digital2 = reading.Digital2 != 0 ? EscalaGrafico - 1 : 1;
        }
        SetAxis(update);
        const uint32_t tick = static_cast<uint32_t>(TZeltoStopwatch::GetTickCount());
        if (ContLeituras == 0)
            TickInicio = tick;
        DataHora.SetNow();
        const int32_t elapsed = static_cast<int32_t>(tick - TickInicio);
        WriteCsvLine(elapsed, corrente, tensao, reading);
        Estatisticas.Add(elapsed, corrente, tensao);
        ContLeituras++;
        UpdateStatus(tensao, corrente, update.Status);
        update.ContLeituras = static_cast<uint32_t>(ContLeituras);
        listener->CaptureReading(update);
    });
}

void TCaptureRun::SetAxis(TCaptureReadingUpdate& Update) const {
    const int32_t shown = Config.QtdLeituras;
    Update.AxisMaxFirst = ContLeituras > shown;
    Update.AxisMin = Update.AxisMaxFirst ? ContLeituras - shown : 0;
    Update.AxisMax = Update.AxisMaxFirst ? ContLeituras : static_cast<double>(ContLeituras) + 1;
}

// "%d;%s;%d;%d;%d;%d;%d\n" written field by field: formatting through printf was most of what a
// reading cost. The date text changes once a second and is made once a second.
void TCaptureRun::WriteCsvLine(int32_t Elapsed, int32_t Corrente, uint32_t Tensao,
                               const TCapturaLeitura& Reading) {
    if (DataHora.TotalSeconds != csvDateSeconds || csvDate.empty()) {
        csvDate = DataHora.GetText_DD_MM_YYYY(1, 1, 0);
        csvDateSeconds = DataHora.TotalSeconds;
    }
    // Six numbers of at most 11 characters and the date, with their separators, always fit.
    char line[128];
    size_t len = 0;
    const auto field = [&](const char* Text, size_t Len) {
        std::memcpy(line + len, Text, Len);
        len += Len;
        line[len++] = ';';
    };
    const auto number = [&](int32_t Value) {
        char digits[16];
        field(digits,
              static_cast<size_t>(std::to_chars(digits, digits + sizeof(digits), Value).ptr - digits));
    };
    number(ContLeituras);
    field(csvDate.data(), std::min(csvDate.size(), size_t{32}));
    number(Elapsed);
    number(Corrente);
    number(static_cast<int32_t>(Tensao));
    number(Reading.Digital1);
    number(Reading.Digital2);
    line[len - 1] = '\n';
    ArquivoSaida.AddLine(line, static_cast<uint32_t>(len));
}

void TCaptureRun::UpdateStatus(uint32_t Tensao, int32_t Corrente, TCaptureStatusFigures& Figures) const {
    Figures.Tensao = Tensao;
    Figures.Corrente = Corrente;
    Figures.SomaTensao = SomaTensao;
    Figures.SomaCorrente = SomaCorrente;
    Figures.ContLeituras = static_cast<uint32_t>(ContLeituras);
    Figures.LinhasPerdidas = ArquivoSaida.LinhasPerdidas();
    Figures.Estatisticas = Estatisticas;
}

std::string TCaptureRun::StatusText(const TCaptureStatusFigures& Figures) const {
    const uint64_t count = Figures.ContLeituras != 0 ? Figures.ContLeituras : 1;
    char tail[256];
    std::snprintf(
        tail, sizeof(tail),
        "%u' mVolts - Corrente '%i' mA.\nMEDIA  LEITURA - Tensão '%llu' mVolts - Corrente '%lli' mA - "
        "Leituras '%u'",
        Figures.Tensao, Figures.Corrente, static_cast<unsigned long long>(Figures.SomaTensao / count),
        static_cast<long long>(Figures.SomaCorrente / static_cast<int64_t>(count)), Figures.ContLeituras);
    std::string status = statusHead + tail;
    if (Figures.LinhasPerdidas != 0) {
        std::snprintf(tail, sizeof(tail), "\nFALHA AO GRAVAR O ARQUIVO - Linhas perdidas '%llu'",
                      static_cast<unsigned long long>(Figures.LinhasPerdidas));
        status.append(tail);
    }
    return status;
}

std::string TCaptureRun::Resumo() const {
    char text[384];
    std::snprintf(text, sizeof(text),
                  "CAPTURA ENCERRADA - Leituras gravadas '%llu' - Registros inválidos '%llu' - Pacotes com "
                  "tamanho errado '%llu' - Bytes lidos '%llu' - Falhas de gravação '%llu'",
                  static_cast<unsigned long long>(ArquivoSaida.LinhasGravadas()),
                  static_cast<unsigned long long>(RegistrosInvalidos.load()),
                  static_cast<unsigned long long>(PacotesTamanhoErrado.load()),
                  static_cast<unsigned long long>(zeltoSerial.BytesLidos.load()),
                  static_cast<unsigned long long>(ArquivoSaida.LinhasPerdidas()));
    return text;
}

std::string TCaptureRun::ResumoCurto() const {
    const auto count = [](uint64_t Value) { return "'" + std::to_string(Value) + "'"; };
    std::string text = "CAPTURA ENCERRADA - Leituras gravadas " + count(ArquivoSaida.LinhasGravadas()) +
                       " - Duração " + count(Estatisticas.DurationMs()) + " ms";
    if (Estatisticas.Readings() != 0)
        text += "\n" + Estatisticas.ShortText();
    const uint64_t invalidos = RegistrosInvalidos.load();
    const uint64_t tamanho = PacotesTamanhoErrado.load();
    const uint64_t perdidas = ArquivoSaida.LinhasPerdidas();
    if (invalidos + tamanho + perdidas != 0)
        text += "\nRegistros inválidos " + count(invalidos) + " - Tamanho errado " + count(tamanho) +
                " - Falhas de gravação " + count(perdidas);
    return text;
}

std::string TCaptureRun::TextoAguardando() const {
    return "AGUARDANDO O DISPOSITIVO: '" + Config.PortaSerial + "' - " + ModelText(Config.KavixModelo) +
           "\nA captura começa quando o dispositivo confirmar o início.";
}

std::string TCaptureRun::FimInesperado() const {
    if (Reconhecido == 0)
        return "O dispositivo não confirmou o início da captura na porta '" + Config.PortaSerial + "'.";
    return "A porta serial '" + Config.PortaSerial + "' foi fechada durante a captura.";
}
