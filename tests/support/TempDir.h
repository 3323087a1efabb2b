// A temporary folder for one test, removed with all it holds, and a guard that
// makes a folder the process's current one for a while.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

class TempDir {
public:
    // An empty folder "<parent>/vantas-<tag>-XXXXXX"; path is empty when it could
    // not be made.
    explicit TempDir(const std::string &tag = "test", const std::string &parent = "/tmp") {
        std::string pattern = parent + "/vantas-" + tag + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()))
            path = name.data();
    }
    ~TempDir() {
        if (path.empty())
            return;
        std::error_code ignored;
        // A test may have taken the write right away to see a failure.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path.empty(); }
    // The full path of a name below the folder.
    std::string file(const std::string &relative) const { return path + "/" + relative; }

    // Makes the folder below (every missing level) and returns its full path.
    std::string make_dir(const std::string &relative) const {
        std::error_code ignored;
        std::filesystem::create_directories(file(relative), ignored);
        return file(relative);
    }
    // Writes the bytes of a string or a vector to the file below the folder (its
    // folders made as needed) and returns its full path.
    template <class Bytes> std::string write(const std::string &relative, const Bytes &data) const {
        std::string target = file(relative);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
        std::ofstream out(target, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size() * sizeof(data[0])));
        return target;
    }
    std::string write(const std::string &relative, const char *text) const { return write(relative, std::string(text)); }

    // A whole file as bytes; empty when it cannot be read.
    static std::string read(const std::string &full_path) {
        std::ifstream in(full_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string path;
};

// While it lives the process works in `dir`; then back where it was.
class CurrentDir {
public:
    explicit CurrentDir(const std::string &dir) {
        char here[4096];
        if (getcwd(here, sizeof(here)) && chdir(dir.c_str()) == 0)
            _previous = here;
    }
    ~CurrentDir() {
        if (!_previous.empty() && chdir(_previous.c_str()) != 0)
            std::abort(); // every later test would run in the wrong place
    }
    CurrentDir(const CurrentDir &) = delete;
    CurrentDir &operator=(const CurrentDir &) = delete;

    bool ok() const { return !_previous.empty(); }

private:
    std::string _previous;
};
