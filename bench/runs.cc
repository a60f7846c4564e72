// Whole-run benchmarks: the Windows build under Wine against the registry
// calls it cannot avoid and against a program that does nothing, the Linux
// build against the same job under Wine, and the Linux build against loading
// and saving user.reg alone. Prints tables of medians; goals are shown beside
// the figures, never enforced. Linux runs are timed by hyperfine and their
// peak memory taken by GNU time; what this program adds is the same tool
// lists for every program and the floors.
//   korvane_bench_runs --tool <linux build> --base-prefix <wineboot prefix>
//       --work <scratch folder> [--runs N] [--warmup N] [--commit TEXT]
//       [--tables wine,files,grid,shapes,instructions]
//       [--wine-tool <exe> --floor <exe> --noop <exe> --timer <exe>]
// korvane-unregister is taken from beside --tool.
//   korvane_bench_runs floor     (loads and saves $WINEPREFIX/user.reg)
#include <getopt.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process.h"
#include "bench/tool_lists.h"
#include "failure/failure.h"
#include "hive/mount.h"
#include "hive/winreg.h"
#include "toollist/layout.h"
#include "user_reg/reader.h"
#include "user_reg/writer.h"
#include "wine_prefix/prefix_path.h"
#include "wine_prefix/user_store.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kFileTableSlots = 10;
constexpr const char* kAllTables = "wine,files,grid,shapes,instructions";

struct Options {
  std::string tool;
  std::string base_prefix;
  std::string work;
  std::string wine_tool;
  std::string floor;
  std::string noop;
  std::string timer;
  std::string commit = "unknown";
  std::string tables = kAllTables;
  int runs = 5;
  int warmup = 1;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: korvane_bench_runs --tool PATH --base-prefix DIR --work DIR [--runs N]\n"
               "           [--warmup N] [--commit TEXT] [--tables %s]\n"
               "           [--wine-tool EXE --floor EXE --noop EXE --timer EXE]\n"
               "       korvane_bench_runs floor\n",
               kAllTables);
  std::exit(2);
}

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) throw std::runtime_error("no such path: " + path);
  return resolved;
}

Options Parse(int argc, char** argv) {
  Options options;
  enum Flag { kTool, kBasePrefix, kWork, kWineTool, kFloor, kNoop, kTimer, kCommit, kTables, kRuns, kWarmup };
  static const option kFlags[] = {
      {"tool", required_argument, nullptr, kTool},
      {"base-prefix", required_argument, nullptr, kBasePrefix},
      {"work", required_argument, nullptr, kWork},
      {"wine-tool", required_argument, nullptr, kWineTool},
      {"floor", required_argument, nullptr, kFloor},
      {"noop", required_argument, nullptr, kNoop},
      {"timer", required_argument, nullptr, kTimer},
      {"commit", required_argument, nullptr, kCommit},
      {"tables", required_argument, nullptr, kTables},
      {"runs", required_argument, nullptr, kRuns},
      {"warmup", required_argument, nullptr, kWarmup},
      {nullptr, 0, nullptr, 0}};
  std::string* const texts[] = {&options.tool,  &options.base_prefix, &options.work,
                                &options.wine_tool, &options.floor, &options.noop,
                                &options.timer, &options.commit, &options.tables};
  for (int flag; (flag = getopt_long(argc, argv, "", kFlags, nullptr)) != -1;) {
    if (flag == kRuns) {
      options.runs = std::atoi(optarg);
    } else if (flag == kWarmup) {
      options.warmup = std::atoi(optarg);
    } else if (flag >= kTool && flag <= kTables) {
      *texts[flag] = optarg;
    } else {
      Usage();
    }
  }
  if (optind != argc || options.tool.empty() || options.base_prefix.empty() ||
      options.work.empty() || options.runs < 1 || options.warmup < 0)
    Usage();
  mkdir(options.work.c_str(), 0755);
  for (std::string* path : {&options.tool, &options.base_prefix, &options.work})
    *path = Absolute(*path);
  for (std::string* path : {&options.wine_tool, &options.floor, &options.noop, &options.timer})
    if (!path->empty()) *path = Absolute(*path);
  return options;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A prefix that holds nothing but a user.reg with `text`.
void PutUserReg(const std::string& prefix, const std::string& text) {
  mkdir(prefix.c_str(), 0755);
  WriteFile(prefix + "/user.reg", text);
}

class MountedHive {
 public:
  MountedHive() = default;
  MountedHive(const MountedHive&) = delete;
  MountedHive& operator=(const MountedHive&) = delete;
  hive::Hive& Get() { return hive_; }

 private:
  hive::Hive hive_;
  const hive::Mount mount_{hive_};
};

// Keys outside the host's tree, a few values each, as other programs leave.
void AddFiller(int first, int count) {
  for (int item = first; item < first + count; ++item) {
    char path[96];
    std::snprintf(path, sizeof path, "Software\\Bench Filler\\Group %03d\\Item %06d",
                  item / 1000, item);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create filler key");
    const std::string name = std::string("Filler entry ") + path;
    const std::string location = "C:\\Program Files\\Filler\\data\\item" +
                                 std::to_string(item) + ".dat";
    const DWORD count_value = static_cast<DWORD>(item);
    BYTE blob[48];
    for (std::size_t i = 0; i < sizeof blob; ++i) blob[i] = static_cast<BYTE>(item * 31 + i);
    RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>(name.size() + 1));
    RegSetValueExA(key, "Location", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>(location.size() + 1));
    RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count_value), 4);
    RegSetValueExA(key, "State", 0, REG_BINARY, blob, sizeof blob);
    RegCloseKey(key);
  }
}

// How much filler a benchmark file gets: until the file holds about `bytes`
// in all, or, `beyond_the_rest`, about `bytes` of filler alone.
struct FillerSize {
  std::size_t bytes = 0;
  bool beyond_the_rest = false;
};

// The base file with the tool lists `seed` makes and filler keys, which
// sort before the host's keys.
std::string BuildUserReg(const std::string& base_text, const std::function<void()>& seed,
                         FillerSize filler, const std::string& scratch) {
  PutUserReg(scratch, base_text);
  MountedHive mounted;
  wine_prefix::UserStore store(scratch, mounted.Get());
  store.Load();
  seed();
  const std::size_t start = user_reg::SerializeUserReg(mounted.Get()).size();
  const std::size_t target_bytes = filler.beyond_the_rest ? start + filler.bytes : filler.bytes;
  if (target_bytes > start) {
    constexpr int kSample = 1000;
    AddFiller(0, kSample);
    const std::size_t sampled = user_reg::SerializeUserReg(mounted.Get()).size();
    const std::size_t per_key = (sampled - start) / kSample;
    if (target_bytes > sampled)
      AddFiller(kSample, static_cast<int>((target_bytes - sampled) / per_key));
  }
  mounted.Get().changed = true;
  store.Save();
  return ReadFile(scratch + "/user.reg");
}

// `slots` slots in every tool list; none at all when negative.
std::function<void()> ToolLists(int slots) {
  return [slots] {
    if (slots >= 0) bench::SeedToolLists(slots);
  };
}

std::uint64_t DigestOf(const std::string& prefix) {
  MountedHive mounted;
  wine_prefix::UserStore store(prefix, mounted.Get());
  store.Load();
  return bench::ToolListDigest();
}

// A command as hyperfine takes it, each word quoted as a shell would.
std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (word.find('\'') != std::string::npos) throw std::runtime_error("quote in " + word);
    line += (line.empty() ? "'" : " '") + word + "'";
  }
  return line;
}

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

class Bench {
 public:
  explicit Bench(Options options) : options_(std::move(options)) {
    base_text_ = ReadFile(options_.base_prefix + "/user.reg");
    log_ = options_.work + "/bench.log";
  }

  void PrintHeader() const {
    std::printf("korvane-register benchmarks: commit %s, %ld cores, median of %d runs after "
                "%d warm-up\n",
                options_.commit.c_str(), sysconf(_SC_NPROCESSORS_ONLN), options_.runs, options_.warmup);
  }

  bool HaveWine() const {
    return !options_.wine_tool.empty() && !options_.floor.empty() && !options_.noop.empty() &&
           !options_.timer.empty();
  }

  // Whether --tables names `table`.
  bool Wants(const std::string& table) const {
    return ("," + options_.tables + ",").find("," + table + ",") != std::string::npos;
  }

  void WineTables();
  void FileTable();
  void Grid();
  void Shapes();
  void Instructions();

 private:
  struct WineRun {
    double ms;
    std::uint64_t digest;
  };

  bench::Outcome Checked(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) const {
    bench::Outcome outcome = bench::Run(argv, environment, log_);
    if (outcome.status != 0)
      throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") +
                               " failed with status " + std::to_string(outcome.status) +
                               "; see " + log_);
    return outcome;
  }

  // `mode` goes before the tool's two arguments, for the floor program.
  WineRun TimeUnderWine(int slots, const std::string& program, const char* mode = nullptr) const {
    std::vector<std::string> argv = {"wine", options_.timer, std::to_string(slots),
                                     WindowsPath(program)};
    if (mode) argv.push_back(mode);
    argv.insert(argv.end(), {bench::kFolder, bench::kVersion});
    const bench::Outcome outcome = Checked(argv, WineEnvironment());
    double ms = 0;
    unsigned status = 1;
    unsigned long long digest = 0;
    if (std::sscanf(outcome.output.c_str(), "%lf %u %llx", &ms, &status, &digest) != 3 ||
        status != 0)
      throw std::runtime_error("under Wine, " + program + " failed: " + outcome.output);
    return {ms, digest};
  }

  std::vector<std::string> LinuxRun() const { return {options_.tool, bench::kFolder, bench::kVersion}; }
  std::vector<std::string> UnregisterRun() const { return {unregister_, bench::kVersion}; }
  std::vector<std::string> FloorRun() const { return {self_, "floor"}; }

  // `may_fail`: some command ends with a failure report, as the run on a
  // full tool list does; PeakKb checks that it is the expected one.
  std::vector<double> MedianMs(const std::string& prefix, const std::string& text,
                               const std::vector<std::vector<std::string>>& commands,
                               bool may_fail = false) const;
  double WineQueryMs(const std::string& prefix, const std::string& text) const;
  std::vector<double> Hyperfine(const std::vector<std::string>& prepare,
                                const std::vector<std::vector<std::string>>& commands,
                                const std::vector<std::string>& environment, bool may_fail = false) const;
  long PeakKb(const std::string& prefix, const std::string& text, const std::vector<std::string>& command,
              int status = 0) const;

  std::vector<std::string> WineEnvironment() const { return WineEnvironment(wine_prefix_); }
  static std::vector<std::string> WineEnvironment(const std::string& prefix) {
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  }

  long Instructions(const std::string& prefix, const std::string& text) const;

  Options options_;
  std::string self_ = Absolute("/proc/self/exe");
  std::string unregister_ = options_.tool.substr(0, options_.tool.rfind('/') + 1) + "korvane-unregister";
  std::string base_text_;
  std::string log_;
  std::string wine_prefix_;
};

// Tables 1 and 2 share their rounds: each round runs the Windows build, the
// listing floor, the program that does nothing, the probing floor and the
// Linux build once, in turns, on the same content. The probing floor is what
// the sweep cost at least before it listed the tools key.
void Bench::WineTables() {
  wine_prefix_ = options_.work + "/wine-prefix";
  Checked({"rm", "-rf", wine_prefix_}, {});
  Checked({"cp", "-a", options_.base_prefix, wine_prefix_}, {});
  Checked({"wineserver", "-p"}, WineEnvironment());
  const std::string linux_prefix = options_.work + "/linux-prefix";

  std::printf("\n1. Windows build under Wine against its listing floor and a program that "
              "does nothing (before: the probing floor); "
              "2. Linux build against the same run under Wine\n");
  std::printf("%6s | %9s %9s %9s %8s %9s | %9s | %9s %10s | %s\n", "slots", "Wine run",
              "listing", "run/list", "no-op", "run/no-op", "probing", "Linux run", "Wine/Linux",
              "same tool lists");
  std::printf("%6s | %9s %9s %9s %8s %9s | %9s | %9s %10s |\n", "", "ms", "floor ms", "<= 1.15",
              "ms", "<=3 at 50", "before ms", "ms", ">= 20");
  constexpr int kTurns = 4;
  for (int slots : {0, 50, 1000}) {
    const std::string linux_text = BuildUserReg(base_text_, ToolLists(slots), {}, linux_prefix);
    std::vector<double> run_ms, floor_ms, floor_ratio, noop_ms, noop_ratio, probing_ms;
    bool same = true;
    std::uint64_t wine_digest = 0;
    for (int round = 0; round <= options_.runs; ++round) {
      WineRun run{}, floor{}, noop{}, probing{};
      for (int turn = 0; turn < kTurns; ++turn) {
        switch ((round + turn) % kTurns) {
          case 0: run = TimeUnderWine(slots, options_.wine_tool); break;
          case 1: floor = TimeUnderWine(slots, options_.floor, "listing"); break;
          case 2: noop = TimeUnderWine(slots, options_.noop); break;
          default: probing = TimeUnderWine(slots, options_.floor, "probing"); break;
        }
      }
      same = same && run.digest == floor.digest && run.digest == probing.digest;
      wine_digest = run.digest;
      if (round == 0) continue;  // warm-up
      run_ms.push_back(run.ms);
      floor_ms.push_back(floor.ms);
      floor_ratio.push_back(run.ms / floor.ms);
      noop_ms.push_back(noop.ms);
      noop_ratio.push_back(run.ms / noop.ms);
      probing_ms.push_back(probing.ms);
    }
    const double linux_ms = MedianMs(linux_prefix, linux_text, {LinuxRun()})[0];
    same = same && wine_digest == DigestOf(linux_prefix);
    std::printf("%6d | %9.1f %9.1f %9.3f %8.1f %9.2f | %9.1f | %9.1f %10.1f | %s\n", slots,
                bench::Median(run_ms), bench::Median(floor_ms), bench::Median(floor_ratio),
                bench::Median(noop_ms), bench::Median(noop_ratio), bench::Median(probing_ms),
                linux_ms, bench::Median(run_ms) / linux_ms, same ? "yes" : "NO");
    std::fflush(stdout);
  }
  Checked({"wineserver", "-k"}, WineEnvironment());
}

void Bench::FileTable() {
  const std::string prefix = options_.work + "/file-prefix";
  struct Size {
    const char* label;
    std::size_t bytes;
    const char* goal;  // for run/floor
  };
  std::printf("\n3. Linux build against loading and saving user.reg alone (the floor), "
              "seven tool lists of %d slots\n", kFileTableSlots);
  std::printf("%-9s %8s | %9s %9s %9s %6s | %11s | %8s %8s\n", "file", "MB", "run ms",
              "floor ms", "run/floor", "goal", "floor ms/MB", "peak MB", "limit MB");
  std::printf("%-9s %8s | %9s %9s %9s %6s | %11s | %8s %8s\n", "", "", "", "", "", "", "(marginal)",
              "", "<= 3x+8");
  // The wineboot file's floor is what a run costs whatever the size
  // (starting a process, the lock, syncing the file); load and save beyond
  // it should grow in step with the file.
  double fixed_ms = 0;
  double fixed_mb = 0;
  std::vector<double> per_mb;
  for (const Size& size : {Size{"wineboot", 0, "<= 1.2"}, Size{"1 MB", 1u << 20, ""},
                           Size{"20 MB", 20u << 20, "<= 1.5"}}) {
    const std::string text = BuildUserReg(base_text_, ToolLists(kFileTableSlots), {size.bytes}, prefix);
    const double mb = text.size() / kMiB;
    const std::vector<double> medians = MedianMs(prefix, text, {LinuxRun(), FloorRun()});
    const double run_ms = medians[0];
    const double floor_ms = medians[1];
    char marginal[32] = "";
    if (size.bytes == 0) {  // the wineboot file, listed first
      fixed_ms = floor_ms;
      fixed_mb = mb;
    } else {
      per_mb.push_back((floor_ms - fixed_ms) / (mb - fixed_mb));
      std::snprintf(marginal, sizeof marginal, "%.1f", per_mb.back());
    }
    std::printf("%-9s %8.2f | %9.1f %9.1f %9.3f %6s | %11s | %8.1f %8.1f\n", size.label, mb,
                run_ms, floor_ms, run_ms / floor_ms, size.goal, marginal,
                PeakKb(prefix, text, LinuxRun()) / 1024.0, 3 * mb + 8);
    std::fflush(stdout);
  }
  std::printf("load and save per MB beyond the wineboot file's, 20 MB against 1 MB: %+.1f%% "
              "(goal within 20%%)\n",
              (per_mb[1] / per_mb[0] - 1) * 100);
}

// Release 1000's tool list full of other tools' slots, after other keys
// that sort before the host's: a run must cost about what loading and
// saving the file costs, whatever the number of slots. Beside it, Wine's
// own reading of the same tools key, the server started on the same file.
void Bench::Grid() {
  const std::string prefix = options_.work + "/grid-prefix";
  const std::string wine_prefix = options_.work + "/grid-wine-prefix";
  Checked({"rm", "-rf", wine_prefix}, {});
  Checked({"cp", "-a", options_.base_prefix, wine_prefix}, {});
  std::printf("\n3. (grid) Linux build on release 1000's tool list of other tools' slots after other "
              "keys, against\nloading and saving the same file and against `wine reg query` of the tools "
              "key /s, the server started on it\n");
  std::printf("%6s %6s %7s | %9s %9s %9s | %9s %9s | %9s %9s %9s | %8s %8s\n", "before", "slots",
              "file", "register", "unregist.", "floor", "reg/floor", "unr/floor", "Wine query",
              "reg/Wine", "unr/Wine", "peak MB", "limit MB");
  std::printf("%6s %6s %7s | %9s %9s %9s | %9s %9s | %9s %9s %9s | %8s %8s\n", "MB", "", "MB", "ms",
              "ms", "ms", "<= 1.5", "<= 1.5", "ms", "< 1", "< 1", "", "<= 3x+8");
  for (const std::size_t filler_mb : {0, 5, 20}) {
    for (const int slots : {1000, 5000, 20000}) {
      const std::string text = BuildUserReg(base_text_, [slots] { bench::SeedOtherTools(slots); },
                                            {filler_mb << 20, true}, prefix);
      const double mb = text.size() / kMiB;
      // A full list is reported: "No free slot".
      const bool full = slots == korvane::kEndSlot - korvane::kFirstSlot;
      const long peak_kb =
          std::max(PeakKb(prefix, text, LinuxRun(), full ? 1 : 0), PeakKb(prefix, text, UnregisterRun()));
      const std::vector<double> medians =
          MedianMs(prefix, text, {LinuxRun(), UnregisterRun(), FloorRun()}, full);
      const double wine_ms = WineQueryMs(wine_prefix, text);
      std::printf("%6zu %6d %7.2f | %9.1f %9.1f %9.1f | %9.3f %9.3f | %9.1f %9.3f %9.3f | %8.1f %8.1f\n",
                  filler_mb, slots, mb, medians[0], medians[1], medians[2], medians[0] / medians[2],
                  medians[1] / medians[2], wine_ms, medians[0] / wine_ms, medians[1] / wine_ms,
                  peak_kb / 1024.0, 3 * mb + 8);
      std::fflush(stdout);
    }
  }
}

// Files of the shapes that once cost quadratic time or many times their
// size in memory, made by korvane_file_shapes (beside this program); both
// programs on each, korvane-unregister finding nothing to remove but where
// a slot of its edition is the shape.
void Bench::Shapes() {
  const std::string prefix = options_.work + "/file-prefix";
  std::printf("\nfile shape              %8s | %9s %9s | %9s %9s | %8s %8s %8s\n", "MB", "register", "ms/MB",
              "unregist.", "ms/MB", "reg peak", "unr peak", "limit MB");
  std::printf("                        %8s | %9s %9s | %9s %9s | %8s %8s %8s\n", "", "ms", "", "ms", "", "MB", "MB",
              "<= 3x+8");
  const std::string shapes = self_.substr(0, self_.rfind('/') + 1) + "korvane_file_shapes";
  const std::string file = options_.work + "/shape.reg";
  std::istringstream names(Checked({shapes, "list"}, {}).output);
  for (std::string shape; std::getline(names, shape);) {
    Checked({shapes, shape, file}, {});
    const std::string text = ReadFile(file);
    std::remove(file.c_str());
    const double mb = text.size() / kMiB;
    const std::vector<double> medians = MedianMs(prefix, text, {LinuxRun(), UnregisterRun()});
    std::printf("%-23s %8.2f | %9.1f %9.1f | %9.1f %9.1f | %8.1f %8.1f %8.1f\n", shape.c_str(), mb, medians[0],
                medians[0] / mb, medians[1], medians[1] / mb, PeakKb(prefix, text, LinuxRun()) / 1024.0,
                PeakKb(prefix, text, UnregisterRun()) / 1024.0, 3 * mb + 8);
    std::fflush(stdout);
  }
}

// Each command's median wall time over the runs, after one warm-up, timed by
// hyperfine; before every run the prefix gets `text` as its user.reg again.
std::vector<double> Bench::MedianMs(const std::string& prefix, const std::string& text,
                                    const std::vector<std::vector<std::string>>& commands,
                                    bool may_fail) const {
  PutUserReg(prefix, text);
  const std::string source = options_.work + "/timed-user.reg";
  WriteFile(source, text);
  return Hyperfine({"cp", source, prefix + "/user.reg"}, commands, {"WINEPREFIX=" + prefix}, may_fail);
}

// As MedianMs, for reg.exe reading the tools key and all below it under
// Wine; before each run the prefix's server is stopped, so that each run
// starts one that loads the file.
double Bench::WineQueryMs(const std::string& prefix, const std::string& text) const {
  const std::string source = options_.work + "/timed-user.reg";
  WriteFile(source, text);
  const std::string tools = "HKCU" + korvane::ToolsKeyInReport(korvane::ToolsPath(korvane::kReleaseKeys[0]));
  const std::vector<std::string> restart = {
      "sh", "-c", "wineserver -k 2>/dev/null; wineserver -w; cp \"$0\" \"$1\"", source, prefix + "/user.reg"};
  const std::vector<std::string> environment = WineEnvironment(prefix);
  const double ms = Hyperfine(restart, {{"wine", "reg", "query", tools, "/s"}}, environment)[0];
  bench::Run({"wineserver", "-k"}, environment, log_);  // if it has not ended yet
  return ms;
}

// Each command's median wall time, `prepare` run before each run.
std::vector<double> Bench::Hyperfine(const std::vector<std::string>& prepare,
                                     const std::vector<std::vector<std::string>>& commands,
                                     const std::vector<std::string>& environment, bool may_fail) const {
  const std::string report = options_.work + "/hyperfine.json";
  std::vector<std::string> argv = {"hyperfine", "--shell=none", "--style=none",
                                   "--warmup=" + std::to_string(options_.warmup),
                                   "--runs=" + std::to_string(options_.runs),
                                   "--prepare=" + CommandLine(prepare), "--export-json=" + report};
  if (may_fail) argv.push_back("--ignore-failure");
  for (const auto& command : commands) argv.push_back(CommandLine(command));
  Checked(argv, environment);
  std::vector<double> medians;
  const std::string json = ReadFile(report);
  for (std::string::size_type at = 0; (at = json.find("\"median\":", at)) != std::string::npos;)
    medians.push_back(std::strtod(json.c_str() + (at += 9), nullptr) * 1000);
  if (medians.size() != commands.size()) throw std::runtime_error("unexpected report in " + report);
  return medians;
}

// The command's peak resident kilobytes on `text`, as GNU time reports it;
// throws unless the command ends with `status`.
long Bench::PeakKb(const std::string& prefix, const std::string& text,
                   const std::vector<std::string>& command, int status) const {
  PutUserReg(prefix, text);
  const std::string report = options_.work + "/peak.txt";
  std::vector<std::string> argv = {"/usr/bin/time", "--quiet", "-o", report, "-f", "%M"};
  argv.insert(argv.end(), command.begin(), command.end());
  const bench::Outcome outcome = bench::Run(argv, {"WINEPREFIX=" + prefix}, log_);
  if (outcome.status != status)
    throw std::runtime_error(command[0] + " ended with status " + std::to_string(outcome.status) +
                             ", not " + std::to_string(status) + ": " + outcome.output);
  return std::atol(ReadFile(report).c_str());
}

long Bench::Instructions(const std::string& prefix, const std::string& text) const {
  PutUserReg(prefix, text);
  const std::string log = options_.work + "/callgrind.log";
  std::remove(log.c_str());
  const bench::Outcome outcome =
      bench::Run({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                  options_.tool, bench::kFolder, bench::kVersion},
                 {"WINEPREFIX=" + prefix}, log);
  const std::string report = ReadFile(log);
  const std::string::size_type at = report.find("Collected : ");
  if (outcome.status != 0 || at == std::string::npos)
    throw std::runtime_error("callgrind run failed; see " + log);
  return std::atol(report.c_str() + at + 12);
}

void Bench::Instructions() {
  const std::string prefix = options_.work + "/callgrind-prefix";
  const long with_lists =
      Instructions(prefix, BuildUserReg(base_text_, ToolLists(kFileTableSlots), {}, prefix));
  const long without = Instructions(prefix, BuildUserReg(base_text_, ToolLists(-1), {}, prefix));
  std::printf("\nInstructions (callgrind), Linux build on the wineboot file:\n"
              "  run with seven tool lists of %d slots %ld, with none %ld: %.0f per tool list\n",
              kFileTableSlots, with_lists, without, (with_lists - without) / 7.0);
}

// The floor of a Linux run: what loading and saving user.reg costs alone.
int Floor() {
  try {
    hive::Hive registry;
    wine_prefix::UserStore store(wine_prefix::DefaultPrefix(), registry);
    store.Load();
    registry.changed = true;
    store.Save();
    return 0;
  } catch (const korvane::Exception& failure) {
    std::fprintf(stderr, "floor: %s\n", failure.Message().c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "floor") return Floor();
  try {
    Bench bench(Parse(argc, argv));
    bench.PrintHeader();
    if (bench.Wants("wine")) {
      if (bench.HaveWine()) {
        bench.WineTables();
      } else {
        std::printf("\n(tables 1 and 2 need --wine-tool, --floor and --timer)\n");
      }
    }
    if (bench.Wants("files")) bench.FileTable();
    if (bench.Wants("grid")) bench.Grid();
    if (bench.Wants("shapes")) bench.Shapes();
    if (bench.Wants("instructions")) bench.Instructions();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane_bench_runs: %s\n", error.what());
    return 1;
  } catch (const korvane::Exception& failure) {
    std::fprintf(stderr, "korvane_bench_runs: %s\n", failure.Message().c_str());
    return 1;
  }
}
