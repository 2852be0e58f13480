// The program's last words on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): a banner
// with the signal, the faulting address and the faulting thread's innermost traced operation goes to
// the log file and the standard error, the exception report's content is kept as one file per crash,
// and the process then ends by the signal's default action. Everything the handler needs is
// prepared by Install; the handler itself makes only async-signal-safe calls.
#pragma once

class TZeltoCrashHandler {
  public:
    // Installs the handler for the process and an alternate stack for the calling thread. CrashDir
    // is created; LogPath (null or "" for none) is opened now for appending. 1 on success.
    static int Install(const char* CrashDir, const char* LogPath, int ShowWindow);
    // The crash files' name pattern: "crash-<seconds>-<pid>.json".
    static constexpr const char* FilePrefix = "crash-";
    static constexpr const char* FileSuffix = ".json";
};
