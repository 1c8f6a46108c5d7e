// Every benchmark reports its figures as counters. This prints them as rows of one table, which `make bench` heads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Runs the benchmarks that the command line selects and hands the library a reporter that prints
// one table row per run, with the program's area in front.
class TableRows final : public benchmark::BenchmarkReporter {
public:
    // The size of "bench" counts its closing null, so it also skips the underscore:
    // build/bench_pcm gives pcm.
    explicit TableRows(const std::string& program)
        : area_(program.substr(program.rfind("bench_") + std::size("bench"))) {}

    // False here would stop the benchmarks from running.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : " " + run.run_name.args);
            std::printf("| %-11s | %-36s |", area_.c_str(), name.c_str());
            const char* separator = " ";
            for (const auto& [figure, counter] : run.counters) {
                // From 100 up, %.3g could turn to an exponent: 14400 would print as 1.44e+04.
                std::printf(std::abs(counter.value) >= 100 ? "%s%s %.0f" : "%s%s %.3g", separator, figure.c_str(),
                            counter.value);
                separator = ", ";
            }
            // A run skipped with an error shows its message here.
            std::printf("%s |\n", run.error_message.c_str());
            std::fflush(stdout);
        }
    }

private:
    std::string area_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    TableRows rows(argv[0]);
    benchmark::RunSpecifiedBenchmarks(&rows);
}
