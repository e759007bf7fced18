#pragma once
// What the engine reports while events run. The runner links install an
// implementation when a telemetry connection exists; with none installed the
// engine pays one pointer test per report and computes no summaries.
#include <atomic>

namespace zel::engine {

class Telemetry {
public:
    virtual ~Telemetry() = default;
    virtual void nodeExecutionStarted(const char *nodeIdentifier) = 0;
    virtual void nodeExecutionFinished(const char *nodeIdentifier) = 0;
    // `summary` may be nullptr (no data, or the type gave none).
    virtual void inputPortUpdated(const char *portIdentifier, bool receivedEvent, bool receivedData,
                                  const char *summary) = 0;
    virtual void outputPortUpdated(const char *portIdentifier, bool sentData, const char *summary) = 0;
    virtual void eventDropped(const char *portIdentifier) = 0;
};

namespace detail {
extern std::atomic<Telemetry *> telemetry;
}

// Installs the telemetry sink (nullptr: none). The sink must outlive its use.
inline void setTelemetry(Telemetry *sink) { detail::telemetry.store(sink, std::memory_order_release); }
inline Telemetry *telemetry() { return detail::telemetry.load(std::memory_order_acquire); }

}  // namespace zel::engine
