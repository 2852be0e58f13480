// Test and benchmark helper: tools/zelto-webinfo-receiver as a child process on a free port of
// 127.0.0.1, keeping each request's parts in a folder of its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramProcess.h"
#include "TestTempDir.h"

class WebInfoReceiverProcess {
  public:
    // Args are the receiver's answer options (--result, --delay, ...).
    explicit WebInfoReceiverProcess(const std::vector<std::string>& args = {})
        : piped(pipe2(out, O_CLOEXEC) == 0),
          process(WithProgram(args, dump.path), "/dev/null", "/dev/null", piped ? out[1] : -1) {
        if (!piped)
            return;
        close(out[1]);
        const std::string line = ReadFirstLine(out[0]);
        close(out[0]);
        const size_t at = line.find("http://");
        if (at != std::string::npos)
            URL = line.substr(at);
    }

    // Part Name (request, envelope, value, content, check, padding) of the Number-th request.
    std::string Part(int Number, const char* Name) const {
        return FileContent(dump / (std::to_string(Number) + "." + Name));
    }
    int Requests() const {
        int count = 0;
        while (std::filesystem::exists(dump / (std::to_string(count + 1) + ".request")))
            count++;
        return count;
    }

    // "http://127.0.0.1:<port>/request.php", empty when the receiver did not start.
    std::string URL;

  private:
    static std::vector<std::string> WithProgram(const std::vector<std::string>& args,
                                                const std::string& dir) {
        std::vector<std::string> all{ZELTO_WEBINFO_RECEIVER, "--port", "0", "--quiet", "--dump", dir};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    TestTempDir dump;
    int out[2] = {-1, -1};
    bool piped;
    ProgramProcess process;
};
