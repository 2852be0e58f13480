// Fuzz target helper: one fresh folder for the whole run, which is also ZELTO_HOME, so that the
// settings store and any file a target writes stay inside it. It lies in memory (/dev/shm) where
// the system has that, since the targets write and sync files thousands of times.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

inline const std::string& FuzzFolder() {
    // Plain storage, so that the clean-up at exit can still read the name after the string is gone.
    static char pattern[] = "/dev/shm/zelto-fuzz-XXXXXX";
    static const std::string folder = [] {
        char fallback[] = "/tmp/zelto-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            if (mkdtemp(fallback) == nullptr)
                std::abort();
            std::memcpy(pattern, fallback, sizeof(fallback));
        }
        setenv("ZELTO_HOME", pattern, 1);
        // Gone when the run ends normally; a crash leaves it for a look at what was written.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
        });
        return std::string(pattern);
    }();
    return folder;
}

// Removes the settings store of the folder, so that the next input starts without one.
inline void RemoveFuzzStore() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        unlink((FuzzFolder() + "/registry.db" + suffix).c_str());
}
