// Test fixture helper: a log instance whose only output is a memory buffer the test reads back.
#pragma once

#include <cstring>
#include <string>

#include "TZeltoDebug.h"
#include "TZeltoMemory.h"

class TestLogCapture {
  public:
    explicit TestLogCapture(int HeadInfo = 0x01, uint32_t Level = 0x0FFFFFFFu & ~0xF0u) {
        g_Debug = new TZeltoDebug;
        TDebugSetup setup{};
        setup.TypeOut = DBG_OUT_MEMORY;
        setup.HeadInfo = HeadInfo;
        setup.Level = Level;
        setup.Memory = &buffer;
        g_Debug->Config_Add(&setup);
    }
    ~TestLogCapture() {
        delete g_Debug;
        g_Debug = nullptr;
    }
    TestLogCapture(const TestLogCapture&) = delete;
    TestLogCapture& operator=(const TestLogCapture&) = delete;

    // Under the buffer's lock: other threads may be logging.
    std::string Text() const {
        TZeltoMutex::Guard guard(buffer.Mutex);
        return std::string(buffer.GetText(), buffer.LenFileData);
    }
    bool Contains(const char* needle) const { return Text().find(needle) != std::string::npos; }

    mutable TZeltoMemory buffer;
};
