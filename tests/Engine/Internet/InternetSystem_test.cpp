// The internet component: the connection it makes and owns, its factory, and the
// service settings it hands to the connection.
#include "Engine/Internet/InternetSystem.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Text/Hash.h"
#include "Engine/Internet/ConnectionHttp.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Serves only as a first entry for the factory test to register, distinct from make_http, so that
// a replaced entry can be told by its address.
Connection *make_null() { return nullptr; }
Connection *make_http() { return create_ConnectionHttp(); }

TEST(InternetSystem, MakesOwnsAndDeletesItsConnection) {
    InternetSystem system;
    EXPECT_STREQ("InternetSystem", system.name());
    EXPECT_EQ(nullptr, system.connection());
    ASSERT_TRUE(system.Component::initialize(nullptr));
    Connection *made = system.connection();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(hash_string("ConnectionHttp"), made->class_id);
    // static_cast checks nothing at run time; the class_id comparison above is what shows the
    // object to be a ConnectionHttp.
    ConnectionHttp *http = static_cast<ConnectionHttp *>(made);
    EXPECT_EQ(u16(0), http->settings().port);
    EXPECT_STREQ("127.0.0.1", system.service_host());

    // The guard refuses a second initialisation: the same connection stays.
    EXPECT_TRUE(system.Component::initialize(nullptr));
    EXPECT_EQ(made, system.connection());

    ASSERT_TRUE(system.Component::uninitialize());
    EXPECT_EQ(nullptr, system.connection());
    // With the component already uninitialised, shutdown returns false, whereas a skipped
    // Component::uninitialize returns true, as the last test shows.
    EXPECT_FALSE(system.shutdown());
}

TEST(InternetSystem, SettingsComeFromItsNodeAndBadOnesFallBack) {
    // Installed before parsing, so the check for no output covers the parser as well as the
    // initialisation.
    CaptureLogOutput::install();
    const char text[] = "InternetSystem { host = \"service.test\" port = 8443 https = yes connect_timeout_ms = 1500 "
                        "timeout_ms = 2500 max_response_bytes = 1000 }\n"
                        "Bad { host = 12 port = 70000 https = 1 timeout_ms = \"soon\" }\n";
    DataTree tree;
    DataParser parser;
    ASSERT_TRUE(parser.parse_text(text, u32(strlen(text)), "test", &tree));

    InternetSystem system;
    ASSERT_TRUE(system.initialize(tree.get_node_by_path("/InternetSystem")));
    // Refers into the connection the system owns, so it must not be read after shutdown; the
    // second half fetches its own reference.
    const ConnectionSettings &s = system.connection()->settings();
    EXPECT_STREQ("service.test", system.service_host());
    EXPECT_EQ(8443, s.port);
    EXPECT_EQ(1, s.https);
    EXPECT_EQ(1500u, s.connect_timeout_ms);
    EXPECT_EQ(2500u, s.timeout_ms);
    EXPECT_EQ(1000u, s.max_response_bytes);
    EXPECT_TRUE(CaptureLogOutput::lines().empty()) << "good settings, nothing to say";
    system.shutdown();

    // The shutdown above has to come first: while initialised, the guard would skip this call and
    // keep the connection with the old settings.
    ASSERT_TRUE(system.initialize(tree.get_node_by_path("/Bad")));
    const ConnectionSettings &d = system.connection()->settings();
    EXPECT_STREQ("127.0.0.1", system.service_host());
    // 70000 does not fit 16 bits; mere truncation would give 70000 - 65536 = 4464, so 0 shows that
    // the value was refused.
    EXPECT_EQ(0, d.port);
    EXPECT_EQ(0, d.https);
    EXPECT_EQ(u32(ConnectionSettings::DefaultTimeoutMs), d.timeout_ms);
    // The quotes are part of the search: "timeout_ms" with them cannot match inside
    // connect_timeout_ms.
    for (const char *key : {"\"host\"", "\"port\"", "\"https\"", "\"timeout_ms\""})
        EXPECT_TRUE(CaptureLogOutput::contains(key)) << key;
    system.shutdown();
    Log::close();
}

TEST(InternetSystem, FactoryKeepsOneEntryPerClassInKeyOrder) {
    HashTab<InternetSystem::ConnectionCreator> &factory = InternetSystem::connection_factory();
    u32 before = factory.count();
    // Registered out of order, so the ascending keys checked below cannot come from insertion
    // order.
    for (u32 key : {0x70000003u, 0x70000001u, 0x70000002u})
        InternetSystem::register_connection(key, &make_null);
    // A key already present has its creator replaced, hence three more entries and not four.
    InternetSystem::register_connection(0x70000001u, &make_http);
    EXPECT_EQ(before + 3, factory.count());
    EXPECT_EQ(&make_http, *factory.find(0x70000001u));
    // Strictly less also rules out duplicate keys.
    for (u32 i = 1; i < factory.count(); ++i)
        EXPECT_LT(factory[i - 1].key, factory[i].key);
    // The factory is shared by all systems and outlives this test, so its keys are taken out
    // again.
    for (u32 key : {0x70000003u, 0x70000001u, 0x70000002u})
        factory.erase(key);
}

TEST(InternetSystem, NoConnectionMadeFailsTheInitialisation) {
    CaptureLogOutput::install();
    InternetSystem system;
    // A class without a creator stands for a creator that could not make one.
    system.set_connection_class("NoSuchConnection");
    EXPECT_FALSE(system.Component::initialize(nullptr));
    EXPECT_EQ(nullptr, system.connection());
    EXPECT_TRUE(CaptureLogOutput::contains("initialization FAILED"));
    EXPECT_TRUE(system.Component::uninitialize()); // skipped by the guard
    Log::close();
}

} // namespace
