// Starting a benchmark's child programs: their exit status and what they
// print. Timing and memory are hyperfine's and GNU time's.
#ifndef KORVANE_BENCH_PROCESS_H_
#define KORVANE_BENCH_PROCESS_H_

#include <string>
#include <vector>

namespace bench {

struct Outcome {
  int status = -1;     // exit status; -1 when killed by a signal
  std::string output;  // standard output
};

// Runs `argv` with `environment` added to this process's own, standard error
// appended to `error_log`.
// Throws when the program cannot be started.
Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& error_log);

double Median(std::vector<double> values);

}  // namespace bench

#endif  // KORVANE_BENCH_PROCESS_H_
