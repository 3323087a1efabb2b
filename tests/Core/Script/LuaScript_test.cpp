// Lua scripts in resource packages: the record, and packages built by the
// package writer whose scripts and Lua files run through the environment.
#include "Core/ResourceFixture.h"
#include "Core/Script/ScriptFixture.h"

#include "Core/IO/InMemStream.h"
#include "Core/Script/LuaScript.h"
#include "PackageWriter.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using packwriter::Bytes;

namespace {

Bytes bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The length is passed apart from the text so that a case can claim more characters than it holds,
// as with 6 for the five of "x = 1".
std::string length_and(const std::string &text, u32 length) {
    ByteVec out;
    push_u32(&out, length);
    return std::string(out.begin(), out.end()) + text;
}

class LuaScriptRecord : public ResourceTest {};

TEST_F(LuaScriptRecord, ReadsTheLengthThenTheText) {
    struct Case {
        const char *what;
        std::string payload;
        bool loads;
        std::string text;
        u32 record_size = 0; // 0: the one its payload has
    } cases[] = {
        {"text", length_and("x = 1", 5), true, "x = 1"},
        {"empty", length_and("", 0), true, ""},
        {"text with zeros", length_and(std::string("a\0b", 3), 3), true, std::string("a\0b", 3)},
        {"length past the record", length_and("x = 1", 6), false, ""},
        {"no length word", std::string("ab"), false, ""},
        // The record's own size word lies as much as the length: 2.5 GB are not there.
        {"record and length past the stream", length_and("x = 1", 0xA0000000u), false, "", 16 + 0xA0000000u},
    };
    ResourcePoolImpl<LuaScript> &pool = *LuaScript::pool();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        ByteVec record = make_record("LuaScript", c.payload, c.record_size);
        InMemStream stream(record.data(), u32(record.size()));
        EXPECT_EQ(c.loads, pool.load("Pk:script", &stream));
        LuaScript *script = pool.find(hash_string("Pk:script"));
        if (!c.loads) {
            // A refused record must leave no entry under its name, besides logging exactly one
            // error that names it.
            EXPECT_EQ(nullptr, script);
            EXPECT_TRUE(logged('E', "record of \"Pk:script\"") == 1) << CaptureLogOutput::all_text();
            continue;
        }
        ASSERT_NE(nullptr, script);
        // The text is compared by size, not as a C string, so a zero inside it counts: "a\0b" has
        // three characters. mem_size covers the text without its length word.
        EXPECT_EQ(c.text, std::string(script->text(), script->size()));
        EXPECT_EQ(c.text.size(), script->mem_size);
        // All cases load under one name, so the pool has to be emptied before the next one.
        pool.destroy_all();
    }
}

class LuaScriptPackage : public ScriptTest {
protected:
    // The base fixture must come first, since it brings up the environment that these steps
    // follow. The shared cache is then restarted from empty, so both pools have to be registered
    // by hand before the package directory is used.
    void SetUp() override {
        ScriptTest::SetUp();
        cache = ResourceCache::Instance();
        cache->uninitialize();
        cache->initialize();
        cache->register_pool(InputDataFile::pool());
        // The environment's initialisation registers the script pool; the cache was
        // emptied after it, as a program starting its cache later would do.
        cache->register_pool(LuaScript::pool());
        ASSERT_TRUE(temp.ok());
        dir = temp.path;
        cache->add_package_dir(dir.c_str());
    }
    void TearDown() override {
        // The cache is a shared instance, so its packages and pools are dropped here and not
        // carried into the next test.
        cache->uninitialize();
        ScriptTest::TearDown();
    }

    ResourceCache *cache = nullptr;
    TempDir temp{"luapack"};
    std::string dir;
};

TEST_F(LuaScriptPackage, ScriptsAndFilesOfAPackageRun) {
    packwriter::PackageWriter writer("Scripts");
    // boot loads the library by the path it has inside the package, so one run goes through a
    // script record first and a data file after it.
    writer.add_script("boot", bytes("boot_ran = true\n"
                                    "ScriptEnv.load_module( 'scripts/lib.lua' )\n"));
    writer.add_data_file("scripts/lib.lua", bytes("lib_ran = true\n"));
    writer.add_script("broken", bytes("local a = 1\n"
                                      "undefined_function( a )\n"));
    std::string error;
    ASSERT_TRUE(writer.write(dir + "/Scripts.zip", &error)) << error;
    ASSERT_TRUE(cache->load_package("Scripts")) << CaptureLogOutput::all_text();

    CaptureLogOutput::lines().clear();
    EXPECT_GT(env->run_script("Scripts:boot"), 0.0);
    EXPECT_EQ("true", global("boot_ran"));
    EXPECT_EQ("true", global("lib_ran"));
    EXPECT_EQ("", logged('E')) << CaptureLogOutput::all_text();

    // Errors name the script and the line.
    env->run_script("Scripts:broken");
    EXPECT_TRUE(has_line('E', "ScriptEnv", "error executing expression (runtime error)\n"
                                           "[string \"Scripts:broken\"]:2: attempt to call global "
                                           "'undefined_function' (a nil value)\n"))
        << CaptureLogOutput::all_text();

    // Gone with its package.
    cache->unload_package("Scripts");
    CaptureLogOutput::lines().clear();
    // After unloading, a run gives 0.0 where a successful one gave a value above zero.
    EXPECT_EQ(0.0, env->run_script("Scripts:boot"));
    EXPECT_TRUE(has_line('E', "ScriptEnv", "script \"Scripts:boot\" not found, aborting script execution\n"));
}

TEST(LuaScriptPool, RegisteredByTheEnvironmentOnce) {
    CaptureLogOutput::install();
    ResourceCache *cache = ResourceCache::Instance();
    // Restarting the shared cache drops pools registered by earlier tests; without this, find_pool
    // could already know the script pool.
    cache->uninitialize();
    cache->initialize();
    u32 id = LuaScript::pool()->class_id()->hash();
    EXPECT_EQ(hash_string("LuaScript"), id);
    EXPECT_EQ(nullptr, cache->find_pool(id));
    {
        ScriptEnv env;
        ASSERT_TRUE(env.initialize(nullptr));
        EXPECT_EQ(LuaScript::pool(), cache->find_pool(id));
        // The environment goes through a second life while the cache stays up, so its
        // initialisation meets a pool that is already there and must not add it again.
        ASSERT_TRUE(env.uninitialize());
        ASSERT_TRUE(env.initialize(nullptr));
    }
    u32 pools = 0;
    // Each comparison adds 0 or 1, so pools is the number of entries with the script class id;
    // find_pool alone would not show a duplicate.
    for (u32 i = 0; i < cache->pool_count(); ++i)
        pools += cache->pool(i)->class_id()->hash() == id;
    EXPECT_EQ(1u, pools);
    cache->uninitialize();
    Log::close();
}

} // namespace
