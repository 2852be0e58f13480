// What a capture shows: the window draws it, the headless mode prints it. The reading and the end of
// the worker are reported from the capture's worker thread; the rest from the thread that starts
// and stops the capture.
#pragma once

#include <cstdint>

#include "TCaptureStats.h"

// The figures the status text shows after a reading (TCaptureRun::StatusText makes the text). Only a
// listener that shows the text pays for formatting it, and only as often as it shows it.
struct TCaptureStatusFigures {
    uint32_t Tensao = 0;   // the reading's voltage, mV
    int32_t Corrente = 0;  // the reading's current, mA
    uint64_t SomaTensao = 0;
    int64_t SomaCorrente = 0;
    uint32_t ContLeituras = 0;
    uint64_t LinhasPerdidas = 0;  // CSV lines that could not be written
    TCaptureStats Estatisticas;   // shown beside the status, as often as it is
};

// Everything one reading changes on the screen, to be applied together and in this order: the
// points (all labelled Label), the bottom axis, the status text.
struct TCaptureReadingUpdate {
    uint32_t Label = 0;      // the reading's number, from 0
    float Corrente = 0;      // "Corrente": the sample in per mille of full scale
    bool LerTensao = false;  // "Tensão" gets Tensao only when set
    float Tensao = 0;
    bool LerDigital1 = false;  // "Digital 1" and "Digital 2" get their values only when set
    float Digital1 = 0;
    float Digital2 = 0;
    // The bottom axis, with automatic scaling switched off around the change. Once the chart is full
    // the maximum is set first, since the range moves up; before that the minimum.
    double AxisMin = 0;
    double AxisMax = 0;
    bool AxisMaxFirst = false;
    uint32_t ContLeituras = 0;  // readings of this capture so far, this one included
    TCaptureStatusFigures Status;
};

class TCaptureListener {
  public:
    virtual ~TCaptureListener() = default;

    // The port and the file are open and the worker is about to start: the four series are cleared,
    // the chart's scale runs from 0 to EscalaGrafico, and the digital series are active exactly when
    // LerDigital1 is set.
    virtual void CaptureStarting(bool LerDigital1, float EscalaGrafico) = 0;
    // A valid reading was written (worker thread).
    virtual void CaptureReading(const TCaptureReadingUpdate& Update) = 0;
    // The worker has closed the port and is ending, whoever closed the port first (worker thread).
    virtual void CaptureWorkerEnded() = 0;
    // The capture was stopped: the bottom axis goes to 0..0 and the four series are cleared.
    virtual void CaptureStopped() = 0;
};
