// The main of the benchmarks that make demo roots: they run, and the roots
// (and their schemas on a server) go with the process that made them.
#include <benchmark/benchmark.h>

#include "open_report.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kuv::bench::RemoveDemoRoots();
    return 0;
}
