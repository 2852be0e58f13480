// The program's last words on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): a banner
// with the signal, the faulting address and the faulting thread's innermost traced operation goes to
// the log file and the standard error, the exception report's content is kept as one file per crash,
// and the process then ends by the signal's default action. Everything the handler needs is
// prepared by Install; the handler itself makes only async-signal-safe calls.
//
// A crash file names the program that crashed and its log, so that only that program sends it. It
// is written under a temporary name and renamed once whole: a reader never sees half a file. When
// several threads fault at once, the first writes the file and the others wait for the end.
#pragma once

#include <cstddef>

class TZeltoCrashHandler {
  public:
    // Installs the handler for the process and an alternate stack for the calling thread. CrashDir
    // is created; LogPath (null or "" for none) is opened now for appending; ModuleName names the
    // program in its crash files. A folder too long for the handler's path buffer is refused with
    // a log line (no crash file is then kept). 1 on success.
    static int Install(const char* CrashDir, const char* LogPath, int ShowWindow, const char* ModuleName);

    // An alternate signal stack for the calling thread while this lives, so that the handler still
    // runs when the thread has used up its own stack. Every thread the library starts holds one.
    class ThreadStack {
      public:
        ThreadStack();
        ~ThreadStack();
        ThreadStack(const ThreadStack&) = delete;
        ThreadStack& operator=(const ThreadStack&) = delete;

      private:
        void* memory = nullptr;
    };

    // The crash files' name pattern: "crash-<seconds>-<pid>.json", or "crash-<seconds>-<pid>.r<n>.json"
    // once the service has refused it n times; ".tmp" is appended while the handler writes one.
    static constexpr const char* FilePrefix = "crash-";
    static constexpr const char* FileSuffix = ".json";
    static constexpr const char* WritingSuffix = ".tmp";
    // The longest name the handler gives a file in the folder, with its slash.
    static constexpr size_t MaxNameLength = 64;
};
