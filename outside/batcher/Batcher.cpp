// Command lists, programs and the binary-directory rule; see Batcher.h.
#include "outside/batcher/Batcher.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "CLMacGUI/jobs/CommandList.h"

int ReadCommandList(const char* text, std::vector<BatcherStep>* steps) {
    if (!text || !steps) return -1;
    steps->clear();
    if (std::strstr(text, "#$Overflow$")) return -1;
    std::istringstream in(text);
    std::string line;
    BatcherStep* open = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (open) {
            if (line == "EndStep") {
                open = nullptr;
                continue;
            }
            size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            if (!open->text.empty()) open->text += ' ';
            open->text += line.substr(first);
            continue;
        }
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') continue;
        BatcherStep step;
        size_t blank = line.find(' ', first);
        step.command = line.substr(first, blank == std::string::npos ? std::string::npos : blank - first);
        if (blank != std::string::npos) step.argument = line.substr(line.find_first_not_of(' ', blank) == std::string::npos
                                                                        ? line.size()
                                                                        : line.find_first_not_of(' ', blank));
        steps->push_back(step);
        if (step.command.compare(0, 3, "Run") == 0) open = &steps->back();
    }
    return open ? -1 : 0;
}

int BatcherBinaryDirectory(const char* sharedSupport, const char* value, std::string* folder) {
    if (!sharedSupport || !value || !*value) return -1;
    char base[PATH_MAX], target[PATH_MAX];
    if (!realpath(sharedSupport, base) || !realpath(value, target)) return -1;
    struct stat info;
    if (stat(target, &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    size_t n = std::strlen(base);
    if (std::strncmp(base, target, n) != 0 || (target[n] != '/' && target[n] != '\0')) return -1;
    if (folder) *folder = target;
    return 0;
}

const char* BatcherProgramFor(const std::string& command) {
    if (command == "RunMechanics") return "ov_mechanics";
    if (command == "RunGraphics") return "ov_graphics";
    if (command == "RunInitializeJob" || command == "RunPruneArchive") return "";
    if (command.compare(0, 3, "Run") == 0) return "ov_engine";  // psi4 or MOPAC by the level
    return "";
}

std::string SafeFolderComponent(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (out.size() >= 64) break;
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "molecule";
    return out;
}
