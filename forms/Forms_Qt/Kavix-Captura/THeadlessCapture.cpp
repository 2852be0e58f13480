#include "THeadlessCapture.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "TCapturaConfig.h"
#include "THeadlessOptions.h"
#include "TZeltoAppConfig.h"
#include "TZeltoLibApp.h"

namespace {

constexpr uint64_t kStatusMs = 1000;
// Sent by the worker to the waiting thread when the capture has reached its end.
constexpr int kWakeSignal = SIGUSR1;

sigset_t WakeSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The terminal closed or the remote session dropped: a stop like any other.
    sigaddset(&set, SIGHUP);
    sigaddset(&set, kWakeSignal);
    return set;
}

}  // namespace

THeadlessCapture::THeadlessCapture(const THeadlessOptions& Options)
    : options(Options), readingsLimit(Options.Readings()), quiet(Options.Quiet()) {}

int THeadlessCapture::BlockWakeSignals() {
    const sigset_t set = WakeSignals();
    // Status lines to a reader that went away must not end the capture before its stop.
    signal(SIGPIPE, SIG_IGN);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0 ? 1 : 0;
}

int THeadlessCapture::Main(int argc, char** argv, const TZeltoAppIdentity& Identity) {
    THeadlessOptions parsed;
    std::string error;
    const int result = parsed.Parse(argc, argv, error);
    if (result <= 0) {
        if (result < 0)
            std::fprintf(stderr, "%s: %s\n", Identity.ModuleName, error.c_str());
        std::fputs(THeadlessOptions::Usage(), result < 0 ? stderr : stdout);
        return result < 0 ? HEADLESS_EXIT_USAGE : HEADLESS_EXIT_STOPPED;
    }
    // Before start-up, so that every thread started later inherits the mask.
    BlockWakeSignals();
    TZeltoMemory commandLine;
    commandLine.Add(argv[1]);
    TZeltoAPP_StartBase(&commandLine, 1, Identity);
    commandLine.Clear();
    TCapturaConfig settings;
    settings.Load(ZTCNF);
    parsed.ApplyTo(settings);
    int code = HEADLESS_EXIT_STOPPED;
    {
        THeadlessCapture headless(parsed);
        // On its own thread, beside the capture: the run never waits for the report.
        TZeltoAPP_StartUsageReport();
        code = headless.Run(settings);
    }
    TZeltoAPP_Destroy();
    return code;
}

int THeadlessCapture::Run(const TCapturaConfig& Settings) {
    waiter = pthread_self();
    sincePrint.SetStartTick(0);
    run.LimiteLeituras = options.Readings();
    std::string errors;
    if (OpenStatsFile(errors) == 0) {
        std::fprintf(stderr, "%s%s", TCaptureRun::TextoFalhaIniciar, errors.c_str());
        return HEADLESS_EXIT_OPEN;
    }
    const TCaptureStart started = run.Iniciar(Settings, errors);
    if (started != TCaptureStart::Started) {
        if (started == TCaptureStart::SettingsMissing)
            errors = MissingSettings(Settings);
        std::fprintf(stderr, "%s%s", TCaptureRun::TextoFalhaIniciar, errors.c_str());
        return started == TCaptureStart::SettingsMissing ? HEADLESS_EXIT_USAGE : HEADLESS_EXIT_OPEN;
    }
    const End end = WaitForEnd();
    // Unknown yet: the stop came before the device's answer.
    const int reconhecido = run.Reconhecido;
    run.Parar();
    PrintSummary();
    const int written = WriteStatistics();
    const int code = ExitCode(end, reconhecido);
    return code == HEADLESS_EXIT_STOPPED && written == 0 ? HEADLESS_EXIT_LOST : code;
}

// What the window asks to be chosen, said as the options that give it.
std::string THeadlessCapture::MissingSettings(const TCapturaConfig& Settings) {
    std::string text;
    if (Settings.PortaSerial.empty())
        text += "Informe a porta serial com --port CAMINHO.\n";
    if (Settings.ArquivoOutput.empty())
        text += "Informe o arquivo de saída com --out ARQUIVO.\n";
    return text;
}

// Opened before the capture, so that a path that cannot be written stops nothing but the start.
int THeadlessCapture::OpenStatsFile(std::string& Error) {
    const std::string path = options.StatsJson();
    if (path.empty() || statsFile.Open(path.c_str(), "wb") != 0)
        return 1;
    Error = "Falha ao abrir o arquivo '" + path + "'\n";
    return 0;
}

// The statistics line after the summary, and the JSON object into its file when one was asked for.
// 0 when the file could not be written, which the standard error tells.
int THeadlessCapture::WriteStatistics() {
    std::printf("%s\n", run.Estatisticas.Text().c_str());
    std::fflush(stdout);
    if (options.StatsJson().empty())
        return 1;
    const std::string json = run.Estatisticas.Json() + "\n";
    // Flushed before the close, which would not tell a full disk.
    const bool written = json.size() > 1 &&
                         statsFile.Write(json.data(), static_cast<uint32_t>(json.size())) != 0 &&
                         statsFile.Flush() != 0;
    statsFile.Close();
    if (written)
        return 1;
    std::fprintf(stderr, "Falha ao gravar as estatísticas no arquivo '%s'.\n", options.StatsJson().c_str());
    return 0;
}

THeadlessCapture::End THeadlessCapture::WaitForEnd() {
    const sigset_t signals = WakeSignals();
    const uint64_t limitMs = static_cast<uint64_t>(options.Seconds()) * 1000u;
    TZeltoStopwatch elapsed;
    elapsed.Start();
    for (;;) {
        if (readingsDone)
            return End::Readings;
        if (workerEnded)
            return End::WorkerEnded;
        uint64_t waitMs = kStatusMs;
        if (limitMs != 0) {
            const uint64_t spent = elapsed.GetElapsed();
            if (spent >= limitMs)
                return End::Seconds;
            waitMs = std::min(waitMs, limitMs - spent);
        }
        const timespec wait{static_cast<time_t>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000000L};
        const int taken = sigtimedwait(&signals, nullptr, &wait);
        if (taken == SIGINT || taken == SIGTERM || taken == SIGHUP)
            return End::Signal;
        PrintStatusIfDue();
    }
}

void THeadlessCapture::Wake() {
    pthread_kill(waiter, kWakeSignal);
}

void THeadlessCapture::CaptureStarting(bool LerDigital1, float EscalaGrafico) {
    (void)LerDigital1;
    (void)EscalaGrafico;
}

void THeadlessCapture::CaptureReading(const TCaptureReadingUpdate& Update) {
    if (!quiet) {
        TZeltoMutex::Guard guard(statusMutex);
        status = Update.Status;
        statusNew = true;
    }
    if (readingsLimit != 0 && Update.ContLeituras == readingsLimit) {
        readingsDone = true;
        Wake();
    }
}

void THeadlessCapture::CaptureWorkerEnded() {
    workerEnded = true;
    Wake();
}

void THeadlessCapture::CaptureStopped() {}

void THeadlessCapture::PrintStatusIfDue() {
    if (sincePrint.IsElapsedMs(kStatusMs) == 0)
        return;
    TZeltoMutex::Guard guard(statusMutex);
    if (!statusNew)
        return;
    statusNew = false;
    sincePrint.Start();
    std::printf("%s\n\n", run.StatusText(status).c_str());
    std::fflush(stdout);
}

void THeadlessCapture::PrintSummary() const {
    std::printf("%s\n", run.Resumo().c_str());
    std::fflush(stdout);
}

int THeadlessCapture::ExitCode(End How, int Reconhecido) const {
    if (Reconhecido == 0) {
        std::fprintf(stderr, "%s\n", run.FimInesperado().c_str());
        return HEADLESS_EXIT_NO_ACK;
    }
    int code = HEADLESS_EXIT_STOPPED;
    if (How == End::WorkerEnded) {
        std::fprintf(stderr, "%s\n", run.FimInesperado().c_str());
        code = HEADLESS_EXIT_LOST;
    }
    if (run.ArquivoSaida.LinhasPerdidas() != 0) {
        std::fprintf(stderr, "Linhas não gravadas no arquivo '%s'.\n", run.Config.ArquivoOutput.c_str());
        code = HEADLESS_EXIT_LOST;
    }
    return code;
}
