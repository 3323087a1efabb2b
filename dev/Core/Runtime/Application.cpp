// The application base: flags and the two owned folder texts.
#include "Core/Runtime/Application.h"

#include <cstring>
#include <new>

namespace {
// The copy comes from new[], so whoever holds it must release it with delete[]. Null text and
// exhausted memory both give null.
char *copy_text(const char *text) {
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    char *copy = new (std::nothrow) char[n];
    if (copy)
        memcpy(copy, text, n);
    return copy;
}
} // namespace

Application::Application() : _active(0), _quit(0), _location(nullptr), _working_dir(nullptr) {}

Application::~Application() {
    delete[] _location;
    delete[] _working_dir;
}

void Application::set_location(const char *location) {
    // Copied before the old text is freed, so a caller may pass in what location() returned.
    char *copy = copy_text(location);
    delete[] _location;
    _location = copy;
}

void Application::set_working_dir(const char *dir) {
    char *copy = copy_text(dir);
    delete[] _working_dir;
    _working_dir = copy;
}
