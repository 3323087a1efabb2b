// The program's folder again inside a test's folder. For a test that changes what
// ships beside the program: the program itself copied (a started program finds its
// content beside its own file, links resolved), every other file linked, but for the
// files the test replaces, whose folders are made anew so that the test can write
// its own in their place. For a program run as another user: every file copied.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace program_folder {

namespace detail {

inline void lay(const std::filesystem::path &from, const std::filesystem::path &to, const std::string &below,
                const std::filesystem::path &program, const std::vector<std::string> &replaced) {
    for (const auto &entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string(), relative = below + name;
        std::error_code unlike;
        if (std::find(replaced.begin(), replaced.end(), relative) != replaced.end())
            continue;
        const bool holds_one = std::any_of(replaced.begin(), replaced.end(), [&](const std::string &r) {
            return r.compare(0, relative.size() + 1, relative + "/") == 0;
        });
        if (holds_one) {
            std::filesystem::create_directory(to / name);
            lay(entry.path(), to / name, relative + "/", program, replaced);
        } else if (std::filesystem::equivalent(entry.path(), program, unlike)) {
            std::filesystem::copy_file(entry.path(), to / name);
        } else {
            std::filesystem::create_symlink(entry.path(), to / name);
        }
    }
}

} // namespace detail

// Lays the folder of `program` into the existing folder `folder`, leaving out the
// files named in `replaced` (paths below the program's folder, "GUI/fonts/small.xml").
// Returns the path of the copied program.
inline std::string copy(const std::string &program, const std::string &folder,
                        const std::vector<std::string> &replaced) {
    const std::filesystem::path own = std::filesystem::canonical(program);
    detail::lay(own.parent_path(), folder, "", own, replaced);
    return folder + "/" + own.filename().string();
}

// Whether `path` is a program (an ELF file).
inline bool is_program(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, sizeof(magic)) && std::string(magic, sizeof(magic)) == "\x7f" "ELF";
}

// The program's folder again in the existing folder `folder`, every file of it a
// copy of its own that any user may read: for a program run as a user who may not
// pass through the folders the build lies in, where a link would lead back. The
// other programs built beside it, which it never reads, are left out. Returns the
// path of the copied program.
inline std::string copy_whole(const std::string &program, const std::string &folder) {
    using std::filesystem::perms;
    const std::filesystem::path own = std::filesystem::canonical(program), from = own.parent_path();
    std::filesystem::permissions(folder, perms(0755));
    for (auto it = std::filesystem::recursive_directory_iterator(
             from, std::filesystem::directory_options::follow_directory_symlink);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::filesystem::path to = folder / std::filesystem::relative(it->path(), from);
        if (it->is_directory()) {
            std::filesystem::create_directory(to);
            std::filesystem::permissions(to, perms(0755));
        } else if (std::filesystem::equivalent(it->path(), own)) {
            std::filesystem::copy_file(it->path(), to);
            std::filesystem::permissions(to, perms(0755));
        } else if (it->is_regular_file() && !is_program(it->path())) {
            std::filesystem::copy_file(it->path(), to);
            std::filesystem::permissions(to, perms(0644));
        }
    }
    return folder + "/" + own.filename().string();
}

} // namespace program_folder
