// While it lives, the file system's working folder (the per-user one) and program
// folder are "user" and "program" in a temporary folder of the test's own.
#pragma once

#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PlayerFolders {
public:
    explicit PlayerFolders(const TempDir &temp) {
        FileSystem *files = FileSystem::Instance();
        _root = files->working_dir();
        _program = files->program_dir();
        files->set_working_dir(temp.make_dir("user").c_str());
        files->set_program_dir(temp.make_dir("program").c_str());
    }
    ~PlayerFolders() {
        FileSystem::Instance()->set_working_dir(_root.c_str());
        FileSystem::Instance()->set_program_dir(_program.c_str());
    }
    PlayerFolders(const PlayerFolders &) = delete;
    PlayerFolders &operator=(const PlayerFolders &) = delete;

private:
    std::string _root, _program;
};

// A test on its own player folders, with the log captured: `temp` named as given.
class PlayerFoldersTest : public ::testing::Test {
protected:
    explicit PlayerFoldersTest(const char *name) : temp(name) {}
    void SetUp() override {
        CaptureLogOutput::install();
        ASSERT_TRUE(temp.ok());
        folders.reset(new PlayerFolders(temp));
    }
    void TearDown() override {
        folders.reset();
        Log::close();
    }

    TempDir temp;
    std::unique_ptr<PlayerFolders> folders;
};
