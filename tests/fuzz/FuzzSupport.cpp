// The engine set-up, scratch files, tree dumps and checks of the fuzz targets.
#include "FuzzSupport.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Debug/LogOutput.h"
#include "Core/IO/FileSystem.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Resource/ResourceCache.h"
#include "Win32/DebugOut.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace {

void remove_scratch() {
    // The error_code overload keeps a failed removal from throwing inside the exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir(), ignored);
}

// Depth first, in list order: name, '{', attributes, children, '}'. A node a with the number x =
// 1.5 and an empty child b gives "a{x:n=1.5;b{}}". Each level of nesting costs one call frame.
void dump_node(const DataNode *node, std::string *out) {
    *out += node->name();
    *out += '{';
    char number[64];
    for (const DataAttribute *a : node->attributes()) {
        *out += a->name();
        switch (a->type()) {
        case DataAttribute::typeNumber: {
            // Nine significant digits are enough to tell two different floats apart in the text.
            f32 value = static_cast<float>(*a);
            // -0 reads back as 0, and a NaN is a NaN whatever its bits.
            snprintf(number, sizeof(number), ":n=%.9g;", std::isnan(value) ? double(NAN) : double(value + 0.0f));
            *out += number;
            break;
        }
        case DataAttribute::typeBool:
            *out += static_cast<bool>(*a) ? ":b=1;" : ":b=0;";
            break;
        case DataAttribute::typeString:
            *out += ":s=[";
            *out += static_cast<const char *>(*a);
            *out += "];";
            break;
        default:
            *out += ":none;";
        }
    }
    for (const DataNode *child : node->children())
        dump_node(child, out);
    *out += '}';
}

} // namespace

void start_core() {
    static bool started = false;
    if (started)
        return;
    started = true;
    platform_set_debug_stderr(false);
    // The last argument, 0, keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    Log::close();
    // Only the variable's presence is tested, so VANTAS_FUZZ_LOG=0 turns the output on as well.
    if (getenv("VANTAS_FUZZ_LOG")) {
        Log::register_output_types();
        Log::add_output(std_log_output_id());
        Log::enable_output(std_log_output_id(), true);
        Log::open();
    }
    InputDataFile::register_pool();
    ResourceCache *cache = ResourceCache::Instance();
    cache->initialize();
    // Packages are looked for here; "." (the current folder) comes first and
    // holds none of ours.
    cache->add_package_dir(scratch_dir().c_str());
}

const std::string &scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/vantas-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) {
            perror("mkdtemp");
            abort();
        }
        dir = std::string(pattern) + "/";
        // Registered after the static string was constructed, so at exit the handler runs before
        // that string is destroyed.
        atexit(&remove_scratch);
    }
    return dir;
}

// A name used before is overwritten, and size 0 leaves an empty file. No folders are made for the
// name.
std::string put_file(const char *name, const uint8_t *data, size_t size) {
    std::string path = scratch_dir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    // Closing first flushes the buffer, so a write that fails only then still shows in good().
    out.close();
    check(out.good(), "scratch file written", path);
    return path;
}

std::string dump(const DataTree &tree) {
    std::string out;
    // A tree without a root gives "", while a bare root gives at least "{}".
    if (tree.root())
        dump_node(tree.root(), &out);
    return out;
}

void check(bool holds, const char *what, const std::string &detail) {
    if (holds)
        return;
    fprintf(stderr, "\n*** fuzz check failed: %s\n%s\n", what, detail.c_str());
    fflush(stderr);
    abort();
}

} // namespace fuzz
