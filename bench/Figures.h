#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellix::bench {

// The figures of one benchmark run, printed as a summary beside their targets. A figure that was never
// measured prints as missing and fails the run, as does a target that is not met; nothing is coloured.
class Figures {
public:
    void set(const std::string& name, double value);
    std::optional<double> get(const std::string& name) const;

    // A measured line: "name: value unit".
    void show(const std::string& label, const std::string& name, const char* unit);
    // "label: a / b = ratio (target <= limit)"; fails when either figure is missing or the ratio exceeds it.
    void ratioAtMost(const std::string& label, const std::string& numerator, const std::string& denominator,
                     double limit);
    // "label: value unit (target < limit)".
    void below(const std::string& label, const std::string& name, const char* unit, double limit);

    // 0 when every figure was there and every target met, 1 otherwise.
    int exitCode() const { return m_failed ? 1 : 0; }

private:
    std::optional<double> need(const std::string& name);

    std::map<std::string, double> m_values;
    bool m_failed = false;
};

// A console reporter that keeps each benchmark's mean real time in milliseconds (under the name given at
// registration) and prints colour only to a terminal.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit RecordingReporter(Figures& figures);
    void ReportRuns(const std::vector<Run>& runs) override;

private:
    Figures& m_figures;
};

// Peak and current resident memory of this process from /proc (bytes), and a reset of the peak.
long long residentBytes(const char* field);
void resetPeakResident();

} // namespace pellix::bench
