// ov_engine_standin: the quantum engines are not part of this build. This
// program stands in for them in a job's command list: it reads the job's
// input, writes an archive holding the input geometry and the level words
// (no energy, orbitals or Hessian), an empty property archive, an output
// that says it is a stand-in, and a return code that reports no
// calculation was run. Usage: ov_engine_standin -d <molecule folder>/
// A SPIN_AND_WATCH[=seconds] keyword makes it wait first (the monitor's
// test step), so that a running step can be watched and stopped.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kx/KXStart.h"

namespace {

constexpr double kBohrPerAngstrom = 1.889726878;
constexpr int kNotRun = 7;

struct Atom {
    int z;
    double x, y, z2;
};

bool writeFile(const std::string& path, const std::string& text) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    initKX6(argc, argv, nullptr, nullptr, 0, "Quantum engine stand-in");
    const std::string dir = KX_BE_Current_Dir;
    std::ifstream in(dir + "input");
    if (!in) exitKXc(2, "The job's input could not be read.");
    std::string line, keywords;
    // Keyword lines, a title, the charge and multiplicity, then the atoms.
    std::vector<std::string> lines;
    while (lines.size() < 100000 && std::getline(in, line)) lines.push_back(line);
    size_t i = 0;
    while (i < lines.size() && (i == 0 || (lines[i].size() > 1 && lines[i][0] == 'C' && lines[i][1] == ' '))) {
        keywords += (i == 0 ? lines[i] : lines[i].substr(1)) + " ";
        ++i;
    }
    int charge = 0, multiplicity = 1;
    if (i + 1 < lines.size()) std::sscanf(lines[i + 1].c_str(), "%d %d", &charge, &multiplicity);
    std::vector<Atom> atoms;
    for (i += 2; i < lines.size() && lines[i].find("ENDCART") == std::string::npos; ++i) {
        Atom a{};
        if (std::sscanf(lines[i].c_str(), "%d %lf %lf %lf", &a.z, &a.x, &a.y, &a.z2) == 4 && a.z > 0)
            atoms.push_back(a);
    }
    // The level words: the first method-like and basis-like words as written.
    std::istringstream words(keywords);
    std::string word, method = "UNKNOWN", basis = "UNKNOWN";
    std::vector<std::string> all;
    while (words >> word) all.push_back(word);
    for (const std::string& w : all)
        if (w != "OPT" && w != "SOPT" && w != "TSOPT" && w.find('=') == std::string::npos) {
            method = w;
            break;
        }
    for (const std::string& w : all)
        if (w != method && (w.find("G") != std::string::npos || w.find("cc-") != std::string::npos) &&
            w.find('=') == std::string::npos && w != "OPT" && w != "SOPT" && w != "TSOPT") {
            basis = w;
            break;
        }
    // The monitor's test step: the stand-in waits as a long engine step would.
    for (const std::string& w : all)
        if (w.compare(0, 14, "SPIN_AND_WATCH") == 0) {
            double seconds = w.size() > 15 && w[14] == '=' ? std::atof(w.c_str() + 15) : 0;
            if (spin_and_watch(seconds > 0 ? seconds : 0, 2) != 0) exitKXc(4, "The monitor test step was stopped.");
        }
    char head[160];
    std::snprintf(head, sizeof head, "%4d%4d%4d%4d%4d%4d%4d%4d %.31s %.31s\n", int(atoms.size()), 0, 0, 0, charge,
                  multiplicity, 0, 0, method.c_str(), basis.c_str());
    std::string archive = "Quantum engine stand-in archive\nInput geometry only; no calculation was run.\n";
    archive += head;
    archive += "GEOMETRY\n";
    for (const Atom& a : atoms) {
        char row[128];
        std::snprintf(row, sizeof row, "%3d %18.10f %18.10f %18.10f\n", a.z, a.x * kBohrPerAngstrom,
                      a.y * kBohrPerAngstrom, a.z2 * kBohrPerAngstrom);
        archive += row;
    }
    bool ok = writeFile(dir + "archive", archive) && writeFile(dir + "proparc", "") &&
              writeFile(dir + "output",
                        " This is the quantum engine stand-in of this build: no quantum engine is installed.\n"
                        " Keywords: " + keywords + "\n No energy, orbitals or Hessian were computed.\n");
    if (!ok) exitKXc(2, "The stand-in could not write its files.");
    exitKXc(kNotRun, "No quantum engine is installed (stand-in); no calculation was run.");
    return kNotRun;
}
