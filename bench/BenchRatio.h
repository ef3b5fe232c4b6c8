#pragma once

// A figure's two halves timed in the same iterations: each iteration runs
// the code measured and its reference one after the other, so that both see
// the same load on a busy machine. The ratio of their CPU times is printed
// as the counter `vs_<reference>`, beside `goal`, the largest ratio that is
// good enough.

#include <benchmark/benchmark.h>

#include <ctime>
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

class PairedCPU final {
public:
    template <typename F>
    void measured(F &&run)
    {
        m_measured += timed(run);
    }
    template <typename F>
    void reference(F &&run)
    {
        m_reference += timed(run);
    }

    void report(benchmark::State &state, const std::string &reference, double goal) const
    {
        if (m_reference > 0)
            state.counters["vs_" + reference] = m_measured / m_reference;
        state.counters["goal"] = goal;
    }

private:
    template <typename F>
    static double timed(F &run)
    {
        const double start = threadCPUSeconds();
        run();
        return threadCPUSeconds() - start;
    }

    double m_measured = 0;
    double m_reference = 0;
};

} // namespace corvane::bench
