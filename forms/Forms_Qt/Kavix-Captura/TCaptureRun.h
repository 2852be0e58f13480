// A capture run: the sensor device on its serial port, started and stopped as the capture window's
// buttons do, read on a worker thread; each valid reading is converted to mA and mV, appended to the
// CSV file and handed to the listener (chart points, bottom axis and status text together).
//
// Threads: Iniciar and Parar run on the owner's thread, the worker runs ProcessaSerial and
// ProcessaLeitura. Both send commands on the port, whose operations lock themselves; MutexSerial
// keeps the owner's stop command and the closing of the port together.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "TCapturaComando.h"
#include "TCapturaConfig.h"
#include "TCapturaLeitura.h"
#include "TCaptureCsvFile.h"
#include "TCaptureStats.h"
#include "TZeltoDateTime.h"
#include "TZeltoMutex.h"
#include "TZeltoSerial.h"
#include "TZeltoThread.h"

class TCaptureListener;
class TZeltoTrace;
struct TCaptureReadingUpdate;
struct TCaptureStatusFigures;

enum class TCaptureStart {
    Started,
    SettingsMissing,  // no port or no output file chosen
    OpenFailed,       // the file or the port could not be opened, or the worker could not start
};

class TCaptureRun {
  public:
    // Listener is not optional and must outlive the run.
    explicit TCaptureRun(TCaptureListener* Listener);
    // Stops a capture still running.
    ~TCaptureRun();
    TCaptureRun(const TCaptureRun&) = delete;
    TCaptureRun& operator=(const TCaptureRun&) = delete;

    // The message box of a failed start: this text, then ErrorText, under this title.
    static constexpr const char* TextoFalhaIniciar =
        "Falha ao INICIAR CAPTURA, resolva os problemas abaixo para continuar\n\n";
    static constexpr const char* TituloFalhaIniciar = "INICIAR CAPUTRA";
    static constexpr int ModelCount = 3;
    // The model list's item texts, and each model's full current in mA (the first model's for any
    // other index).
    static const char* ModelText(int Index);
    static float ModelCorrenteMaxima(int Index);

    // The conversions, in the floating point the stored captures were made with.
    static int32_t CorrenteMA(float CorrenteMaxima, uint16_t FundoEscala, uint16_t Amostra);
    static uint32_t TensaoMV(double TensaoMaxima, uint16_t FundoEscala, uint16_t Amostra);

    // Checks the settings, opens the file (appending) and the port, prepares the command record and
    // the counters and starts the worker. Otherwise ErrorText holds one line per problem and
    // everything opened is closed again (Parar).
    TCaptureStart Iniciar(const TCapturaConfig& Settings, std::string& ErrorText);
    // Stop command, port closed, worker ended, file written out and closed.
    void Parar();
    // Sends the command record with Comando in its first byte and waits for the acknowledgement;
    // packets that come before it (readings of a device still sending) are passed over while its
    // time lasts. 1 when the device acknowledged.
    int SetCommand(uint8_t Comando);
    // The worker: starts the device, reads until the port closes, stops the device. Returns 1.
    int ProcessaSerial();
    // The record in DadosLeitura.
    void ProcessaLeitura();
    static void CallbackProcessaSerial(void* Param);
    // The status text of a reading's figures: port, model, last values, averages, count. Any thread,
    // while the capture that gave the figures has not been followed by another start.
    std::string StatusText(const TCaptureStatusFigures& Figures) const;

    // The counts of the capture, as the summary after a stop gives them.
    std::string Resumo() const;
    // The same, short enough for the window's status panel: readings and duration, the means and the
    // charge; the failure counts only when there were failures.
    std::string ResumoCurto() const;
    // The status between the start and the first reading.
    std::string TextoAguardando() const;
    // Why the worker ended before a stop: the device never acknowledged, or the port went away.
    std::string FimInesperado() const;

    // The device port; it counts the bytes it reads.
    class TPortaSerial : public TZeltoSerial {
      public:
        TPortaSerial();
        std::atomic<uint64_t> BytesLidos{0};
    };

    TCapturaConfig Config;
    TPortaSerial zeltoSerial;
    TCaptureCsvFile ArquivoSaida;
    TCapturaComando DadosSetCommand;
    // One byte more than a record, so that a longer packet shows as one.
    uint8_t DadosLeitura[TCapturaLeitura::Size + 1] = {};
    TZeltoThread ThreadSerial;
    TZeltoMutex MutexSerial;
    int32_t ContLeituras = 0;
    uint32_t TickInicio = 0;
    float CorrenteMaxima = 5000;
    float EscalaGrafico = 1000;
    int64_t SomaCorrente = 0;
    uint64_t SomaTensao = 0;
    TZeltoDateTime DataHora;
    // Kept by the worker reading by reading; others read it once the capture has stopped, and get a
    // copy with each reading's status figures meanwhile.
    TCaptureStats Estatisticas;

    // Readings after which further records are left alone (0: no limit).
    uint32_t LimiteLeituras = 0;
    // Whether the device acknowledged the start: -1 not known yet, then 0 or 1.
    std::atomic<int> Reconhecido{-1};
    std::atomic<uint64_t> RegistrosInvalidos{0};
    std::atomic<uint64_t> PacotesTamanhoErrado{0};

  private:
    void Prepara();
    void ReadLoop(const TZeltoTrace& Trace);
    void ReadPacket(const TZeltoTrace& Trace);
    // Whether the Len bytes of Answer are the device's acknowledgement (compared up to a zero).
    static bool IsAcknowledgement(const char* Answer, int Len);
    static void TellWrongAnswer(const TZeltoTrace& Trace, const char* Answer, int Len);
    void SetAxis(TCaptureReadingUpdate& Update) const;
    void WriteCsvLine(int32_t Elapsed, int32_t Corrente, uint32_t Tensao, const TCapturaLeitura& Reading);
    void UpdateStatus(uint32_t Tensao, int32_t Corrente, TCaptureStatusFigures& Figures) const;

    TCaptureListener* listener;
    // Set by Parar: the worker leaves the port to the stop command's exchange.
    std::atomic<bool> parando{false};
    std::string statusHead;
    // The date text of the CSV lines, and the second it is for.
    std::string csvDate;
    uint32_t csvDateSeconds = 0;
};
