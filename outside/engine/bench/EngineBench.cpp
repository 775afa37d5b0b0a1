// The engine program's own work around an engine run: reading the job,
// writing the engine's input, reading its results and making the archive.
// Compared with the engines' run times of bench/data/times.txt (made with
// tools/engine/make_engine_bench.py): the program's share must stay under
// 5% of a 20-atom B3LYP/6-31G* single point and a 50-atom AM1 optimisation.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "outside/engine/EngineJob.h"
#include "outside/engine/MopacEngine.h"
#include "outside/engine/OrbitalArchive.h"
#include "outside/engine/Psi4Engine.h"

namespace {

// Ends in a slash, so callers append a relative name directly. OV_SOURCE_DIR must expand to a
// string literal at build time.
const std::string kData = std::string(OV_SOURCE_DIR) + "/outside/engine/bench/data/";

// Copies the file through its stream buffer, keeping every byte and line end; a file that cannot
// be opened yields "" rather than an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Matches the name together with the blank after it, so "b3lyp20" takes "b3lyp20 41.5" as 41.5 but
// passes over "b3lyp201 9". The first matching line wins, and std::stod throws if no number
// follows.
double engineSeconds(const std::string& name) {
    std::istringstream in(slurp(kData + "times.txt"));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + " ") == 0) return std::stod(line.substr(name.size() + 1));
    // Zero stands for a name without an entry, not for a measured time.
    return 0;
}

void BM_Psi4StepAroundB3lyp20(benchmark::State& state) {
    // Read before the timed loop, so disk access stays out of the measured share.
    const std::string input = slurp(kData + "b3lyp20/input"), fchk = slurp(kData + "b3lyp20/psi4.fchk"),
                      results = slurp(kData + "b3lyp20/psi4_results.txt");
    size_t bytes = 0;
    for (auto _ : state) {
        EngineJob job;
        ReadEngineJob(input, &job);
        EngineLevel level = ChooseEngineLevel(job);
        std::string error;
        // Default limits leave the basis size at 0, not known.
        bytes = MakePsi4Input(job, level, Psi4Limits{}, &error).size();
        Psi4Results r;
        // Needs the atom count, so the job must be read first.
        ReadPsi4Results(results, job.atoms.size(), &r);
        FchkFields fields;
        ReadFchk(fchk, &fields);
        OrbitalArchive archive;
        std::string note;
        ArchiveFromFchk(fields, &archive, &note);
        bytes += WriteOrbitalArchive(archive).size();
        benchmark::DoNotOptimize(bytes);
    }
    // In seconds, while the benchmark reports milliseconds: with engine_s at 10, 5% is 500 ms.
    state.counters["engine_s"] = engineSeconds("b3lyp20");
}
BENCHMARK(BM_Psi4StepAroundB3lyp20)->Unit(benchmark::kMillisecond);

void BM_MopacStepAroundAm1Opt50(benchmark::State& state) {
    const std::string input = slurp(kData + "am1opt50/input"), aux = slurp(kData + "am1opt50/mopac.aux");
    size_t bytes = 0;
    for (auto _ : state) {
        EngineJob job;
        ReadEngineJob(input, &job);
        EngineLevel level = ChooseEngineLevel(job);
        std::string error;
        bytes = MakeMopacInput(job, level, &error).size();
        AuxFields fields;
        ReadAux(aux, &fields);
        // Atomic numbers in the job's atom order, rebuilt in each pass so that their cost is timed
        // too.
        std::vector<int> numbers;
        for (const EngineAtom& a : job.atoms) numbers.push_back(a.z);
        OrbitalArchive archive;
        std::string note;
        ArchiveFromAux(fields, numbers, &archive, &note);
        bytes += WriteOrbitalArchive(archive).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["engine_s"] = engineSeconds("am1opt50");
}
BENCHMARK(BM_MopacStepAroundAm1Opt50)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it stays outside the unnamed namespace.
BENCHMARK_MAIN();
