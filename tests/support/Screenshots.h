// Where tests keep the pictures they take for a person to look at after a run: below
// the build folder, never under a fixed name in a shared one such as /tmp, where
// another user's files of the same name, or a link planted there, would be met.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The folder, made when missing.
inline std::string made_folder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// "<build folder>/screenshots/<relative>".
inline std::string screenshot_folder(const std::string &relative) {
    return made_folder(std::string(VANTAS_SHOTS_DIR) + "/" + relative);
}

// Where a test saves the frames it draws over time: "<name>" below the folder
// $VANTAS_TEST_FRAMES names when set, else below "<build folder>/screenshots/frames".
inline std::string frames_folder(const std::string &name) {
    const char *chosen = std::getenv("VANTAS_TEST_FRAMES");
    if (chosen && *chosen)
        return made_folder(std::string(chosen) + "/" + name);
    return screenshot_folder("frames/" + name);
}
