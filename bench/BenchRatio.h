#pragma once

// A benchmark's CPU time per iteration beside that of a reference run
// earlier in the same process, printed as counters next to the goal:
// `vs_<reference>` is the ratio, `goal` the largest ratio that is good
// enough. Both halves of a figure must run in one invocation, the
// reference first (it is registered first), so that they see the same load.

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <string>

namespace corvane::bench {

// The CPU time of the calling thread, which is what the benchmarks' CPU
// column counts.
inline double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Measures the timed part of a benchmark's loop. Starts and stops with the
// loop's own pauses: call pause() and resume() beside PauseTiming() and
// ResumeTiming().
class CPUClock final {
public:
    CPUClock() : m_started(threadCPUSeconds()) {}
    void pause() { m_total += threadCPUSeconds() - m_started; }
    void resume() { m_started = threadCPUSeconds(); }
    double stop()
    {
        pause();
        return m_total;
    }

private:
    double m_started;
    double m_total = 0;
};

inline std::map<std::string, double> &referenceTimes()
{
    static std::map<std::string, double> times;
    return times;
}

// Records the reference's CPU seconds per iteration.
inline void recordReference(benchmark::State &state, const std::string &name, double seconds)
{
    if (state.iterations() > 0)
        referenceTimes()[name] = seconds / double(state.iterations());
}

// Sets `vs_<name>` and `goal` on a benchmark whose reference ran before it.
inline void reportRatio(benchmark::State &state, const std::string &name, double seconds, double goal)
{
    const auto found = referenceTimes().find(name);
    if (found == referenceTimes().end() || state.iterations() == 0 || found->second <= 0)
        return;
    state.counters["vs_" + name] = seconds / double(state.iterations()) / found->second;
    state.counters["goal"] = goal;
}

} // namespace corvane::bench
