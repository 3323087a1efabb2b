// The game's application object as it stands: made by the factory, no components.
#include "App/Game/QuorvexApp.h"
#include "Core/Runtime/Core.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(QuorvexApp, DeclarationAndFactory) {
    EXPECT_STREQ("vantas_pc", app_id);
    EXPECT_STREQ("Config.lcfg", app_config_name);
    EXPECT_STREQ("vantas_pc", app_folder_name);

    Application *app = app_factory();
    ASSERT_NE(nullptr, app);
    EXPECT_EQ(app, QuorvexApp::instance());
    EXPECT_FALSE(app->is_active());
    u32 before = Core::Instance()->component_count();
    app->register_components();
    EXPECT_EQ(before, Core::Instance()->component_count());
    app->initialize();
    app->set_active(true);
    app->update(5);
    app->update(7);
    EXPECT_EQ(2u, QuorvexApp::instance()->ticks());
    app->quit();
    EXPECT_TRUE(app->is_quitting());
    EXPECT_FALSE(app->is_active());
    app->uninitialize();
    delete app;
    EXPECT_EQ(nullptr, QuorvexApp::instance());
}

TEST(QuorvexApp, LocationTextsAreOwnedCopies) {
    QuorvexApp app;
    char text[] = "/some/where";
    app.set_location(text);
    text[1] = 'X';
    EXPECT_STREQ("/some/where", app.location());
    app.set_working_dir("/work");
    app.set_working_dir(nullptr);
    EXPECT_EQ(nullptr, app.working_dir());
}

} // namespace
