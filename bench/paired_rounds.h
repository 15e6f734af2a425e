#pragma once
// Paired rounds for the Google Benchmark programs: every benchmark runs once per
// round, in the order registered, so a measurement and its yardstick registered
// side by side share the machine's load; ratios are taken within a round and their
// median is reported. Aggregates of --benchmark_repetitions are left out, so every
// repetition counts as a timing of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Nanoseconds per iteration of every run, by benchmark name, round after round.
struct RoundCollector : benchmark::ConsoleReporter {
  int round = 0;
  bool print_times = false;  // "round name nanoseconds" per run
  std::map<std::string, std::vector<double>> ns;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double t = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      ns[run.benchmark_name()].push_back(t);
      if (print_times) std::printf("%d %s %.1f\n", round, run.benchmark_name().c_str(), t);
    }
  }
  void Finalize() override {}

  // The timings each benchmark got (rounds times repetitions).
  size_t Timings() const {
    size_t most = 0;
    for (const auto& entry : ns) most = std::max(most, entry.second.size());
    return most;
  }
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over the rounds of numerator / denominator, timing by timing.
inline double MedianRatio(const std::vector<double>& numerator, const std::vector<double>& denominator) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(numerator.size(), denominator.size()); ++i) {
    if (denominator[i] > 0) ratios.push_back(numerator[i] / denominator[i]);
  }
  return Median(ratios);
}

// Takes --rounds=N (default `rounds`) and --times out of the arguments, gives each
// run min_seconds unless --benchmark_min_time is given, and runs the rounds.
inline void RunRounds(int argc, char** argv, RoundCollector& collector, int rounds, const char* min_seconds) {
  static std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strcmp(argv[i], "--times") == 0) collector.print_times = true;
    else args.push_back(argv[i]);
  }
  static std::string min_time;
  if (std::none_of(args.begin(), args.end(), [](const char* a) { return std::strstr(a, "benchmark_min_time"); })) {
    min_time = std::string("--benchmark_min_time=") + min_seconds;
    args.push_back(min_time.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  for (collector.round = 0; collector.round < rounds; ++collector.round) benchmark::RunSpecifiedBenchmarks(&collector);
}

}  // namespace bench
