// The inputs of a committed fuzz corpus: every file of the folder (dot
// files left out) with its bytes.
#pragma once

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::pair<std::string, std::string>> ReadCorpusFolder(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> inputs;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return inputs;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
        inputs.emplace_back(entry->d_name,
                            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    closedir(dir);
    return inputs;
}
