// Fuzz target helper: one fresh folder for the whole run, which is also ZELTO_HOME, so that the
// settings store and any file a target writes stay inside it. It lies in memory (/dev/shm) where
// the system has that, since the targets write and sync files thousands of times.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline const std::string& FuzzFolder() {
    static const std::string folder = [] {
        char pattern[] = "/dev/shm/zelto-fuzz-XXXXXX";
        char fallback[] = "/tmp/zelto-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            made = mkdtemp(fallback);
        if (made == nullptr)
            std::abort();
        setenv("ZELTO_HOME", made, 1);
        return std::string(made);
    }();
    return folder;
}

// Removes the settings store of the folder, so that the next input starts without one.
inline void RemoveFuzzStore() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        unlink((FuzzFolder() + "/registry.db" + suffix).c_str());
}
