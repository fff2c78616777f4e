/*
 * Collects measured numbers by name and turns them into summary lines with a verdict.
 * RecordingReporter stores figures while Google Benchmark reports its runs, and a program can also
 * store its own through set. The printing methods look figures up with need, so storing has to
 * come first. A missing figure or a missed target sets the shared m_failed flag, which nothing
 * here clears, and exitCode reads it at the end.
 */
#include "Figures.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace pellix::bench {

void Figures::set(const std::string& name, double value) {
    m_values[name] = value;
}

std::optional<double> Figures::get(const std::string& name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::nullopt : std::optional(it->second);
}

std::optional<double> Figures::need(const std::string& name) {
    const std::optional<double> value = get(name);
    if (!value) {
        m_failed = true;
    }
    return value;
}

void Figures::show(const std::string& label, const std::string& name, const char* unit) {
    if (const auto value = need(name)) {
        std::printf("  %-58s %10.2f %s\n", label.c_str(), *value, unit);
    } else {
        std::printf("  %-58s    MISSING (%s)\n", label.c_str(), name.c_str());
    }
}

void Figures::ratioAtMost(const std::string& label, const std::string& numerator, const std::string& denominator,
                          double limit) {
    const auto a = need(numerator);
    const auto b = need(denominator);
    // A denominator of zero or less is treated like a missing figure, which keeps infinity and NaN
    // out of the ratio.
    if (!a || !b || *b <= 0) {
        m_failed = true;
        std::printf("  %-58s    MISSING (%s / %s)\n", label.c_str(), numerator.c_str(), denominator.c_str());
        return;
    }
    const double ratio = *a / *b;
    const bool met = ratio <= limit;
    m_failed = m_failed || !met;
    std::printf("  %-58s %10.3f   (%.2f / %.2f; target <= %.2f) %s\n", label.c_str(), ratio, *a, *b, limit,
                met ? "met" : "NOT MET");
}

void Figures::below(const std::string& label, const std::string& name, const char* unit, double limit) {
    const auto value = need(name);
    if (!value) {
        std::printf("  %-58s    MISSING (%s)\n", label.c_str(), name.c_str());
        return;
    }
    const bool met = *value < limit;
    m_failed = m_failed || !met;
    std::printf("  %-58s %10.2f %s (target < %.0f) %s\n", label.c_str(), *value, unit, limit, met ? "met" : "NOT MET");
}

RecordingReporter::RecordingReporter(Figures& figures)
    : benchmark::ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), m_figures(figures) {}

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
            // The registered name, without the options the library appends.
            const std::string name = run.run_name.function_name;
            // Runs that differ only in arguments or repetition share this key, so the last one
            // reported stays.
            m_figures.set(name, run.GetAdjustedRealTime());
            for (const auto& [counter, value] : run.counters) {
                m_figures.set(name + "." + counter, value.value);
            }
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

long long residentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon check rejects a field that is only the beginning of a longer name. For "VmHWM:
        // 2048 kB", stoll skips the blanks, stops at the unit and gives 2048, so the result is
        // 2097152 bytes.
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stoll(line.substr(length + 1)) * 1024;
        }
    }
    return -1;
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace pellix::bench
